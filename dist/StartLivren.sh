#!/bin/sh
# Starts the server programs of data acquisition (communication manager and scheduler) from this folder.
cd "$(dirname "$0")" || exit 1
./Quorvel_MCS >/dev/null 2>&1 &
./Quorvel_PLN >/dev/null 2>&1 &
