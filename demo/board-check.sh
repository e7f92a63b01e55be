#!/bin/sh
# board-check: what the board's start-up runs before the application comes
# up. It reads and writes the micom driver's files as any program on the
# board does; on a PC it runs unchanged against `micom-sim --mount` (see the
# README, "The board's files for the host's programs").
set -eu
driver=/proc/driver

charger=$(cat $driver/charger)
power=$(cat $driver/power)
echo "charger: ${charger#*:}"
echo "power: $(echo "$power" | cut -d: -f2 | tr -d ' '), from $(echo "$power" | cut -d: -f4)"

echo 1 >$driver/usbhost
echo "usb host: $(cat $driver/usbhost)"

# One beep on the charger, two short ones on the battery.
case $charger in
0:* | 1:*)
	echo 1000,200 >$driver/beep
	;;
*)
	echo 2000,100 >$driver/beep
	echo 2000,100 >$driver/beep
	;;
esac
