#!/usr/bin/env bash
# Installs the Debian packages needed to build, test and run the demo; only
# the missing ones, and apt-get update only when something is missing.
#   --bench  also what the benchmarks need (scripts/bench-*.sh)
#   --fuzz   also what the fuzz target needs (scripts/fuzz.sh)
set -euo pipefail

packages=(
    build-essential cmake                  # compiler and build
    ninja-build mold                       # a faster build and link (used when installed)
    qt6-base-dev                           # Qt Core, Network, Gui, Widgets, Test
    libqt6svg6                             # Qt's SVG plugins: the window's icon
    libxcb1-dev                            # X11 event types: a main window destroyed by another client
    libx11-dev                             # Xlib: the round trip that lets it free its records of the title's requests
    qt6-charts-dev libqt6opengl6-dev       # the chart window (Charts needs the OpenGL module's CMake files)
    libyaml-dev pkgconf                    # --web-config: the YAML of the exporters' web configuration
    libcrypt-dev                           # --web-config: bcrypt hashes checked with crypt(3) (libxcrypt)
    openssl                                # TLS tests: a certificate made on the spot
    chromium chromium-driver python3-selenium  # the status page tested in a real, headless browser
    libsqlite3-dev                         # the measurement database (storage/)
    libcurl4-openssl-dev                   # mail (SMTP, STARTTLS/TLS) and webhooks sent by the program itself
    sqlite3                                # the sqlite3 shell: the reference's queries, checks by hand
    libgtest-dev libgmock-dev              # unit tests
    snmpsim python3                        # simulated thermometers (snmpsimd)
    snmp                                   # snmpget, used by the tests and scripts
    prometheus                             # promtool and a real server for the metrics tests
    prometheus-alertmanager                # amtool: the Alertmanager example in contrib/ checked and its routes tested
    xvfb xauth                             # the demo without a display
    xdotool                                # the window closed from outside, in the tests
    dbus                                   # dbus-daemon: a private session bus for the notification tests
    msmtp python3-aiosmtpd curl            # the mail and webhook alarm programs' tests: a sendmail, a real SMTP server, curl
    x11-utils                              # xprop: the window's title as the X server holds it, in the tests
    imagemagick                            # screenshots of the window
    fonts-dejavu-core fontconfig           # a font for the offscreen platform
    dpkg-dev file                          # the Debian package: dpkg-shlibdeps for its dependencies
    lintian desktop-file-utils             # checks of the package and its desktop entry
    systemd groff-base man-db              # checks of the systemd unit and the manual pages
    qt6-translations-l10n                  # Qt's own dialogs and buttons in Hungarian (qtbase_hu.qm)
)

for option in "$@"; do
    case "$option" in
        --bench) packages+=(
            libbenchmark-dev               # bench/
            libsnmp-dev                    # bench/: the net-snmp poller compared with
        ) ;;
        --fuzz) packages+=(clang-14 libclang-rt-14-dev) ;;  # libFuzzer
        *) echo "install-deps.sh: unknown option $option (--bench, --fuzz)" >&2; exit 2 ;;
    esac
done

missing=()
for pkg in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${db:Status-Status}' "$pkg" 2>/dev/null || true)
    [[ "$status" == installed ]] || missing+=("$pkg")
done

if [[ ${#missing[@]} -eq 0 ]]; then
    exit 0
fi

sudo=()
if [[ $(id -u) -ne 0 ]]; then
    sudo=(sudo)
fi

echo "install-deps.sh: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -q
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
