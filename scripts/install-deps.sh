#!/usr/bin/env bash
# Installs every Debian 12 package the suite needs to build, run and test. Run as root.
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
# tshark asks whether non-root users may capture: no question, no setuid helper.
echo "wireshark-common wireshark-common/install-setuid boolean false" | debconf-set-selections
apt-get update -qq
apt-get install -y -qq \
  build-essential cmake ninja-build ccache pkg-config \
  qt6-base-dev qt6-base-dev-tools libqt6sql6-ibase qt6-charts-dev qt6-serialport-dev libgl-dev \
  firebird3.0-server-core firebird3.0-server firebird3.0-utils firebird-dev libfbclient2 \
  libzip-dev zipcmp zipmerge ziptool libxlsxwriter-dev libgtest-dev \
  unixodbc unixodbc-dev odbc-mdbtools mdbtools tdsodbc libqt6sql6-odbc libqt6sql6-sqlite \
  xvfb openbox socat fonts-dejavu-core qt6-translations-l10n poppler-utils iproute2 tshark >/dev/null
