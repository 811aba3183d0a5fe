#!/bin/sh
# A stand-in for a macOS program inside a simulated Mac. Installed under the name of the program it
# plays (uname, brew, claude, curl, gh, java_home, jenv, sdk, ...); it answers the way the real one does for the
# commands the assistant runs, and "installs" by creating the files the checks look for.
#
# A test changes an answer with a folder under $SIM/answers named after the command line, the
# program and its first argument, or the program alone (the first that exists wins), holding any
# of: stdout, stderr, exit (the exit code), delay (seconds to wait first), ignore-term (the
# program and what it starts ignore SIGTERM, as a stuck installer may).
# $SIM/delay makes every stand-in wait that long first; $SIM/arch is what `uname -m` prints.

ROOT=__SIMULATED_MAC_ROOT__
SIM="$ROOT/.simulated-mac"
name=${0##*/}
here=$(cd "$(dirname "$0")" && pwd)

[ -f "$SIM/delay" ] && sleep "$(cat "$SIM/delay")"

# Every call, for the tests to read: the number of arguments, then each, all NUL-terminated.
if mkdir -p "$SIM/calls" 2>/dev/null; then
    {
        printf '%s\0' "$#"
        if [ $# -gt 0 ]; then printf '%s\0' "$@"; fi
    } >>"$SIM/calls/$name" 2>/dev/null
fi

answer=""
for candidate in "$SIM/answers/$name $*" "$SIM/answers/$name ${1:-}" "$SIM/answers/$name"; do
    if [ -d "$candidate" ]; then
        answer=$candidate
        break
    fi
done
if [ -n "$answer" ]; then
    [ -f "$answer/ignore-term" ] && trap '' TERM
    [ -f "$answer/delay" ] && sleep "$(cat "$answer/delay")"
    [ -f "$answer/stdout" ] && cat "$answer/stdout"
    [ -f "$answer/stderr" ] && cat "$answer/stderr" >&2
    code=0
    [ -f "$answer/exit" ] && code=$(cat "$answer/exit")
    exit "$code"
fi

home=${HOME:-$ROOT}

# Copies this stand-in to $1 under the name its path ends with.
place() {
    mkdir -p "$(dirname "$1")" && cp "$0" "$1" && chmod 755 "$1"
}

# $1 in single quotes, for a script this stand-in writes.
quoted() {
    printf "'%s'" "$(printf '%s' "$1" | sed "s/'/'\\\\''/g")"
}

release_value() {
    sed -n "s/^$2=\"\{0,1\}\([^\"]*\)\"\{0,1\}\$/\1/p" "$1" | head -n 1
}

install_jdk() {
    major=$1
    version=$2
    home_dir="$ROOT/Library/Java/JavaVirtualMachines/temurin-$major.jdk/Contents/Home"
    mkdir -p "$home_dir/bin"
    printf 'IMPLEMENTOR="Eclipse Adoptium"\nJAVA_VERSION="%s"\n' "$version" >"$home_dir/release"
    place "$home_dir/bin/java"
}

case "$name" in
uname)
    case "${1:-}" in
    -m) if [ -f "$SIM/arch" ]; then cat "$SIM/arch"; else echo arm64; fi ;;
    -r) echo 23.6.0 ;;
    *) echo Darwin ;;
    esac
    ;;
xcode-select)
    case "${1:-}" in
    -p | --print-path)
        if [ -d "$ROOT/Library/Developer/CommandLineTools" ]; then
            echo "$ROOT/Library/Developer/CommandLineTools"
        else
            echo "xcode-select: error: unable to get active developer directory. Use \`sudo xcode-select --switch path/to/Xcode.app\` to set one (or see \`man xcode-select\`)" >&2
            exit 2
        fi
        ;;
    --install)
        mkdir -p "$ROOT/Library/Developer/CommandLineTools/usr/bin"
        echo "xcode-select: note: install requested for command line developer tools"
        ;;
    *) echo "xcode-select: error: invalid argument '${1:-}'" >&2; exit 1 ;;
    esac
    ;;
java_home)
    found=0
    list=""
    for jdk in "$ROOT"/Library/Java/JavaVirtualMachines/*/Contents/Home "$home"/Library/Java/JavaVirtualMachines/*/Contents/Home; do
        [ -f "$jdk/release" ] || continue
        version=$(release_value "$jdk/release" JAVA_VERSION)
        vendor=$(release_value "$jdk/release" IMPLEMENTOR)
        arch=arm64
        [ -f "$SIM/arch" ] && arch=$(cat "$SIM/arch")
        list="$list    $version ($arch) \"$vendor\" - \"OpenJDK $version\" $jdk
"
        [ $found -eq 0 ] && first=$jdk
        found=$((found + 1))
    done
    if [ $found -eq 0 ]; then
        echo 'Unable to find any JVMs matching version "(null)".' >&2
        echo "No Java runtime present, try --request to install." >&2
        exit 1
    fi
    if [ "${1:-}" = "-V" ]; then
        printf 'Matching Java Virtual Machines (%s):\n%s\n' "$found" "$list" >&2
    fi
    echo "$first"
    ;;
java)
    # A JDK's own bin/java (one that mise or SDKMAN installed, say) is that JDK; macOS's
    # /usr/bin/java runs the JDK JAVA_HOME names, else the one java_home picks.
    jdk=${JAVA_HOME:-}
    [ -f "$here/../release" ] && jdk=$(dirname "$here")
    if [ -z "$jdk" ] || [ ! -f "$jdk/release" ]; then
        jdk=$("$ROOT/usr/libexec/java_home" 2>/dev/null) || jdk=""
    fi
    if [ -z "$jdk" ]; then
        echo "The operation couldn’t be completed. Unable to locate a Java Runtime." >&2
        echo "Please visit http://www.java.com for information on installing Java." >&2
        exit 1
    fi
    version=$(release_value "$jdk/release" JAVA_VERSION)
    case "${1:-}" in
    -version)
        echo "openjdk version \"$version\" 2024-10-15" >&2
        echo "OpenJDK Runtime Environment Temurin-$version+11 (build $version+11)" >&2
        echo "OpenJDK 64-Bit Server VM Temurin-$version+11 (build $version+11, mixed mode)" >&2
        ;;
    *) echo "java $version (simulated)" ;;
    esac
    ;;
brew)
    prefix=$(dirname "$here")
    case "${1:-}" in
    shellenv)
        echo "export HOMEBREW_PREFIX=\"$prefix\";"
        echo "export HOMEBREW_CELLAR=\"$prefix/Cellar\";"
        echo "export HOMEBREW_REPOSITORY=\"$prefix\";"
        echo "export PATH=\"$prefix/bin:$prefix/sbin\${PATH+:\$PATH}\";"
        ;;
    --prefix) echo "$prefix" ;;
    --version) echo "Homebrew 4.4.9" ;;
    install | reinstall)
        shift
        cask=0
        for token in "$@"; do
            case "$token" in
            --cask) cask=1 ;;
            -*) ;;
            *)
                echo "==> Downloading $token"
                case "$token" in
                claude-code | claude-code@latest) place "$prefix/bin/claude" ;;
                claude) mkdir -p "$ROOT/Applications/Claude.app" ;;
                warp) mkdir -p "$ROOT/Applications/Warp.app" ;;
                zed) mkdir -p "$ROOT/Applications/Zed.app" ;;
                visual-studio-code) mkdir -p "$ROOT/Applications/Visual Studio Code.app" ;;
                codex-app) mkdir -p "$ROOT/Applications/Codex.app" ;;
                temurin) install_jdk 25 25.0.1 ;;
                temurin@*) install_jdk "${token#temurin@}" "${token#temurin@}.0.5" ;;
                *) place "$prefix/bin/${token%@*}" ;;
                esac
                if [ $cask -eq 1 ]; then
                    echo "🍺  $token was successfully installed!"
                else
                    echo "==> Pouring $token--1.0.arm64_sonoma.bottle.tar.gz"
                    echo "🍺  $prefix/Cellar/$token/1.0: 10 files, 1MB"
                fi
                ;;
            esac
        done
        ;;
    list) ls "$prefix/bin" 2>/dev/null ;;
    *) echo "Example usage:"; echo "  brew search TEXT|/REGEX/"; echo "  brew install FORMULA|CASK..." ;;
    esac
    ;;
claude)
    case "${1:-}" in
    --version | -v) echo "2.0.14 (Claude Code)" ;;
    mcp)
        # `claude mcp add --transport http SLUG URL -s user`; ~/.claude.json lists what was added.
        [ "${2:-}" = add ] || { echo "claude mcp (simulated)"; exit 0; }
        slug=${5:-}
        registry="$SIM/claude-mcp"
        if [ -f "$registry/$slug" ]; then
            echo "MCP server $slug already exists in user config" >&2
            exit 1
        fi
        mkdir -p "$registry"
        printf '%s' "${6:-}" >"$registry/$slug"
        {
            printf '{"mcpServers": {'
            separator=""
            for added in "$registry"/*; do
                printf '%s"%s": {"type": "http", "url": "%s"}' "$separator" "${added##*/}" "$(cat "$added")"
                separator=", "
            done
            printf '}}\n'
        } >"$home/.claude.json"
        echo "Added HTTP MCP server $slug with URL: ${6:-} to user config"
        echo "File modified: $home/.claude.json"
        ;;
    *) echo "Claude Code (simulated)" ;;
    esac
    ;;
codex)
    case "${1:-}" in
    --version) echo "codex-cli 0.46.0" ;;
    *) echo "Codex (simulated)" ;;
    esac
    ;;
gh)
    case "${1:-} ${2:-}" in
    "auth status")
        if [ -f "$home/.config/gh/hosts.yml" ]; then
            echo "github.com"
            echo "  ✓ Logged in to github.com account octocat (keyring)"
        else
            echo "You are not logged into any GitHub hosts. To log in, run: gh auth login" >&2
            exit 1
        fi
        ;;
    "auth login")
        echo "! First copy your one-time code: 1A2B-3C4D"
        echo "Open this URL to continue in your web browser: https://github.com/login/device"
        mkdir -p "$home/.config/gh"
        printf 'github.com:\n    user: octocat\n' >"$home/.config/gh/hosts.yml"
        echo "✓ Logged in as octocat"
        ;;
    "auth setup-git") ;;
    *)
        if [ "${1:-}" = "--version" ]; then
            echo "gh version 2.62.0 (2024-11-14)"
        else
            echo "Work seamlessly with GitHub from the command line."
        fi
        ;;
    esac
    ;;
git)
    # Git itself is real: the machine's own answers, with the simulated home's ~/.gitconfig.
    for machine_git in /usr/bin/git /bin/git /usr/local/bin/git; do
        case "$machine_git" in "$ROOT"/*) continue ;; esac
        [ -x "$machine_git" ] && exec "$machine_git" "$@"
    done
    echo "git: not available on this machine" >&2
    exit 127
    ;;
mise)
    # Java as mise keeps it: installs/java/NAME/Contents/Home, the global choice in
    # ~/.config/mise/config.toml, and JAVA_HOME set by the activation hook.
    mise_java() { echo "$home/.local/share/mise/installs/java/$1"; }
    case "${1:-}" in
    --version) echo "2024.12.6 macos-arm64 (2024-12-12)" ;;
    install)
        tool=${2#java@}
        if [ "$tool" != "${2:-}" ]; then
            number=${tool##*-}
            case "$number" in *.*) ;; *) number="$number.0.1" ;; esac
            jdk=$(mise_java "$tool")
            mkdir -p "$jdk/bin" "$jdk/Contents"
            printf 'IMPLEMENTOR="Eclipse Adoptium"\nJAVA_VERSION="%s"\n' "$number" >"$jdk/release"
            place "$jdk/bin/java"
            ln -sfn .. "$jdk/Contents/Home"
            echo "mise java@$tool ✓ installed"
        fi
        ;;
    use)
        shift
        [ "${1:-}" = "-g" ] && shift
        case "${1:-}" in
        java@*)
            mkdir -p "$home/.config/mise"
            printf '[tools]\njava = "%s"\n' "${1#java@}" >"$home/.config/mise/config.toml"
            ;;
        node@* | ruby@*)
            # Node and Ruby land in a folder a version under installs/TOOL.
            case "$1" in node@*) version=22.12.0 ;; *) version=3.3.6 ;; esac
            mkdir -p "$home/.local/share/mise/installs/${1%%@*}/$version/bin"
            ;;
        rust | rust@*)
            # mise installs Rust through rustup, in rustup's own folders.
            mkdir -p "$home/.rustup/toolchains/1.83.0-aarch64-apple-darwin/bin" "$home/.cargo/bin"
            ;;
        esac
        echo "mise ~/.config/mise/config.toml tools: ${1:-}"
        ;;
    activate)
        # What the real one sets up for zsh, minus the hooks: the shims folder on PATH, and the
        # global Java's JAVA_HOME and bin.
        echo "export MISE_SHELL=zsh"
        echo "export PATH=\"$home/.local/share/mise/shims:\$PATH\""
        global=$(sed -n 's/^java = "\(.*\)"$/\1/p' "$home/.config/mise/config.toml" 2>/dev/null)
        if [ -n "$global" ] && [ -d "$(mise_java "$global")" ]; then
            echo "export JAVA_HOME=\"$(mise_java "$global")\""
            echo "export PATH=\"$(mise_java "$global")/bin:\$PATH\""
        fi
        ;;
    *) echo "mise (simulated)" ;;
    esac
    ;;
uv)
    case "${1:-}" in
    --version) echo "uv 0.5.9" ;;
    python)
        # As the real one keeps them: a folder a version under ~/.local/share/uv/python.
        mkdir -p "$home/.local/share/uv/python/cpython-3.13.1-macos-aarch64-none/bin"
        echo "Installed Python 3.13.1 in 1.52s"; echo " + cpython-3.13.1-macos-aarch64-none (python, python3, python3.13)" ;;
    *) echo "uv (simulated)" ;;
    esac
    ;;
curl)
    url=""
    output=""
    previous=""
    for argument in "$@"; do
        case "$argument" in http://* | https://*) url=$argument ;; esac
        [ "$previous" = "-o" ] && output=$argument
        previous=$argument
    done
    case "$url" in
    http://127.0.0.1[:/]* | http://localhost[:/]* | https://127.0.0.1[:/]* | https://localhost[:/]*) ;;
    *)
        # The offline answers below go where `-o` says, as the real curl's would.
        if [ -n "$output" ]; then exec >"$output" || exit 23; fi
        ;;
    esac
    case "$url" in
    http://127.0.0.1[:/]* | http://localhost[:/]* | https://127.0.0.1[:/]* | https://localhost[:/]*)
        # Servers the tests start are real: the machine's own curl fetches from them.
        for machine_curl in /usr/bin/curl /bin/curl /usr/local/bin/curl; do
            case "$machine_curl" in "$ROOT"/*) continue ;; esac
            [ -x "$machine_curl" ] && exec "$machine_curl" "$@"
        done
        echo "curl: not available on this machine" >&2
        exit 127
        ;;
    https://raw.githubusercontent.com/Homebrew/install/*/install.sh)
        # The official installers, offline: each puts stand-ins where the real one puts programs.
        printf 'ROOT=%s\nSTANDIN=%s\n' "$(quoted "$ROOT")" "$(quoted "$0")"
        cat <<'SCRIPT'
set -e
if [ "$(uname -m)" = arm64 ]; then prefix="$ROOT/opt/homebrew"; else prefix="$ROOT/usr/local"; fi
echo "==> Checking for \`sudo\` access (which may request your password)..."
echo "==> This script will install:"
echo "$prefix/bin/brew"
echo "==> Downloading and installing Homebrew..."
mkdir -p "$prefix/bin" "$prefix/Cellar"
cp "$STANDIN" "$prefix/bin/brew"
chmod 755 "$prefix/bin/brew"
echo "==> Installation successful!"
echo "==> Next steps:"
echo "- Run these commands in your terminal to add Homebrew to your PATH:"
echo "    echo 'eval \"\$($prefix/bin/brew shellenv)\"' >> $HOME/.zprofile"
echo "    eval \"\$($prefix/bin/brew shellenv)\""
echo "- Run brew help to get started"
echo "- Further documentation:"
echo "    https://docs.brew.sh"
SCRIPT
        ;;
    https://astral.sh/uv/install.sh)
        printf 'STANDIN=%s\n' "$(quoted "$0")"
        cat <<'SCRIPT'
set -e
echo "downloading uv 0.5.9 aarch64-apple-darwin"
mkdir -p "$HOME/.local/bin"
cp "$STANDIN" "$HOME/.local/bin/uv"
cp "$STANDIN" "$HOME/.local/bin/uvx"
echo "installing to $HOME/.local/bin"
echo "  uv"
echo "  uvx"
echo "everything's installed!"
SCRIPT
        ;;
    https://sh.rustup.rs)
        printf 'STANDIN=%s\n' "$(quoted "$0")"
        cat <<'SCRIPT'
set -e
echo "info: downloading installer"
echo "info: profile set to 'default'"
echo "info: default host triple is aarch64-apple-darwin"
mkdir -p "$HOME/.cargo/bin"
for program in rustup cargo rustc; do cp "$STANDIN" "$HOME/.cargo/bin/$program"; done
echo "info: installing component 'cargo'"
echo "info: installing component 'rustc'"
echo "  stable-aarch64-apple-darwin installed - rustc 1.83.0 (90b35a623 2024-11-26)"
echo ""
echo "Rust is installed now. Great!"
SCRIPT
        ;;
    *)
        host=${url#*://}
        echo "curl: (6) Could not resolve host: ${host%%/*}" >&2
        exit 6
        ;;
    esac
    ;;
python3)
    case "${1:-}" in
    --version) echo "Python 3.9.6" ;;
    *) echo "python3 (simulated)" ;;
    esac
    ;;
ruby)
    case "${1:-}" in
    --version) echo "ruby 2.6.10p210 (2022-04-12 revision 67958) [universal.arm64e-darwin23]" ;;
    *) echo "ruby (simulated)" ;;
    esac
    ;;
rustup | cargo | rustc)
    case "${1:-}" in
    --version)
        case "$name" in
        rustup) echo "rustup 1.27.1 (54dd3d00f 2024-04-24)" ;;
        cargo) echo "cargo 1.83.0 (5ffbef321 2024-10-29)" ;;
        rustc) echo "rustc 1.83.0 (90b35a623 2024-11-26)" ;;
        esac
        ;;
    *) echo "$name (simulated)" ;;
    esac
    ;;
jenv)
    versions="$home/.jenv/versions"
    case "${1:-}" in
    --version) echo "jenv 0.5.7" ;;
    enable-plugin) echo "${2:-} plugin activated" ;;
    add)
        if [ ! -f "${2:-}/release" ]; then
            echo "${2:-} is not a valid path to java installation" >&2
            exit 1
        fi
        version=$(release_value "$2/release" JAVA_VERSION)
        mkdir -p "$versions"
        for alias in "openjdk64-$version" "$version" "${version%.*}" "${version%%.*}"; do
            ln -sfn "$2" "$versions/$alias"
        done
        echo "openjdk64-$version added"
        echo "$version added"
        ;;
    rehash) ;;
    global)
        if [ -z "${2:-}" ]; then
            cat "$home/.jenv/version" 2>/dev/null || echo system
        elif [ -e "$versions/$2" ]; then
            echo "$2" >"$home/.jenv/version"
        else
            echo "jenv: version \`$2' not installed" >&2
            exit 1
        fi
        ;;
    init) echo "export PATH=\"$home/.jenv/shims:\${PATH}\""; echo "export JENV_SHELL=zsh" ;;
    versions) ls "$versions" 2>/dev/null ;;
    *) echo "jenv (simulated)" ;;
    esac
    ;;
sdk)
    # Called by the `sdk` function that ~/.sdkman/bin/sdkman-init.sh defines.
    candidates="$home/.sdkman/candidates/java"
    case "${1:-} ${2:-}" in
    "install java")
        id=${3:-}
        if [ -d "$candidates/$id" ]; then
            echo "java $id is already installed."
            exit 0
        fi
        echo "Downloading: java $id"
        echo "Installing: java $id"
        mkdir -p "$candidates/$id/bin"
        printf 'IMPLEMENTOR="Eclipse Adoptium"\nJAVA_VERSION="%s"\n' "${id%%-*}" >"$candidates/$id/release"
        place "$candidates/$id/bin/java"
        echo "Done installing!"
        if [ "${4:-}" = y ]; then
            ln -sfn "$candidates/$id" "$candidates/current"
            echo "Setting java $id as default."
        fi
        ;;
    "default java")
        id=${3:-}
        if [ ! -d "$candidates/$id" ]; then
            echo "Stop! java $id is not installed." >&2
            exit 1
        fi
        ln -sfn "$candidates/$id" "$candidates/current"
        echo "Default java version set to $id"
        ;;
    "version "*) echo "SDKMAN!"; echo "script: 5.18.2"; echo "native: 0.4.6" ;;
    *) echo "sdk (simulated)" ;;
    esac
    ;;
sudo)
    while [ $# -gt 0 ]; do
        case "$1" in
        -A | -S | -k | -n) shift ;;
        *) break ;;
        esac
    done
    exec "$@"
    ;;
osascript)
    # `-e` lines make the script; what follows is its argv. The package install
    # (`do shell script "/usr/sbin/installer -pkg " & quoted form of item 1 of argv …`) runs the
    # installer on item 1 and answers as `do shell script` does; anything else (the password
    # dialog) answers nothing.
    script=""
    while [ $# -ge 2 ] && [ "$1" = "-e" ]; do
        script="$script$2
"
        shift 2
    done
    case "$script" in
    *"/usr/sbin/installer -pkg "*)
        said=$("$ROOT/usr/sbin/installer" -pkg "${1:-}" -target / 2>&1)
        code=$?
        if [ $code -ne 0 ]; then
            echo "execution error: $said ($code)" >&2
            exit 1
        fi
        printf '%s\n' "$said"
        ;;
    esac
    ;;
installer)
    # The Java version comes from the package's head (the simulated Adoptium's packages carry
    # one); any other package installs Temurin 21.
    pkg=""
    while [ $# -gt 0 ]; do
        case "$1" in
        -pkg) pkg=${2:-}; [ $# -ge 2 ] && shift ;;
        esac
        shift
    done
    if [ -z "$pkg" ] || [ ! -f "$pkg" ]; then
        echo "installer: Error - the package path specified was invalid: '$pkg'." >&2
        exit 1
    fi
    version=$(head -n 4 "$pkg" | sed -n 's/^JAVA_VERSION=//p')
    [ -n "$version" ] || version=21.0.5
    major=${version%%.*}
    [ "$major" = 1 ] && major=8
    echo "installer: Package name is Eclipse Temurin"
    echo "installer: Installing at base path /"
    install_jdk "$major" "$version"
    echo "installer: The install was successful."
    ;;
*)
    echo "$name (simulated)"
    ;;
esac
