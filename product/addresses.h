#pragma once

// Every outside address the products use, in one place. Components take the address they need
// as a value, so tests point them at servers of their own on 127.0.0.1.
namespace kelvano::addresses {

// The publisher's web site; articles and the privacy pages are paths under it.
inline constexpr const char* kPublisherSite = "https://tallowby.com";
// Warp's terminal download page.
inline constexpr const char* kWarpDownloadPage = "https://www.warp.dev/mac-terminal";
// GitHub's sign-up page.
inline constexpr const char* kGitHubSignUp = "https://github.com/signup";

}  // namespace kelvano::addresses
