#!/bin/sh
# A stand-in for a macOS program inside a simulated Mac. Installed under the name of the program it
# plays (uname, brew, claude, gh, java_home, ...); it answers the way the real one does for the
# commands the assistant runs, and "installs" by creating the files the checks look for.
#
# A test changes an answer with a folder under $SIM/answers named after the command line, the
# program and its first argument, or the program alone (the first that exists wins), holding any
# of: stdout, stderr, exit (the exit code), delay (seconds to wait first).
# $SIM/delay makes every stand-in wait that long first; $SIM/arch is what `uname -m` prints.

ROOT=__SIMULATED_MAC_ROOT__
SIM="$ROOT/.simulated-mac"
name=${0##*/}
here=$(cd "$(dirname "$0")" && pwd)

[ -f "$SIM/delay" ] && sleep "$(cat "$SIM/delay")"

answer=""
for candidate in "$SIM/answers/$name $*" "$SIM/answers/$name ${1:-}" "$SIM/answers/$name"; do
    if [ -d "$candidate" ]; then
        answer=$candidate
        break
    fi
done
if [ -n "$answer" ]; then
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
    mcp) echo "Added HTTP MCP server ${4:-server} to user config" ;;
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
    case "${1:-}" in
    --version) echo "2024.12.6 macos-arm64 (2024-12-12)" ;;
    use) shift; [ "${1:-}" = "-g" ] && shift; echo "mise ~/.config/mise/config.toml tools: ${1:-}" ;;
    *) echo "mise (simulated)" ;;
    esac
    ;;
uv)
    case "${1:-}" in
    --version) echo "uv 0.5.9" ;;
    *) echo "uv (simulated)" ;;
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
    # Keep what it was asked, one argument a line, for the tests to read.
    printf '%s\n' "$@" >"$SIM/last-osascript-arguments"
    ;;
installer)
    echo "installer: Package name is Eclipse Temurin"
    echo "installer: Installing at base path /"
    install_jdk 21 21.0.5
    echo "installer: The install was successful."
    ;;
*)
    echo "$name (simulated)"
    ;;
esac
