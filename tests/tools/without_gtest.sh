#!/bin/sh
# The board simulation on a machine without GoogleTest: the tree configures
# with one line that says the tests are skipped (no error), micom-sim builds
# and runs a command. The build is kept in BUILD_DIR, so that a later run
# only builds what changed.
#
# Usage: without_gtest.sh SOURCE_DIR BUILD_DIR C++COMPILER
set -eu
source_dir=$1 build_dir=$2 compiler=$3
log="$build_dir.configure.log"
mkdir -p "$build_dir"
cmake -S "$source_dir" -B "$build_dir" -DCMAKE_CXX_COMPILER="$compiler" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DMICOM_BUILD_BENCH=OFF >"$log" 2>&1 || {
	cat "$log"
	exit 1
}
if grep -q "CMake Error" "$log"; then
	cat "$log"
	exit 1
fi
skipped=$(grep -c "GoogleTest not found (libgtest-dev): its tests are skipped" "$log" || true)
if [ "$skipped" != 1 ]; then
	echo "without_gtest: expected one line saying the tests are skipped, found $skipped:" >&2
	cat "$log"
	exit 1
fi
cmake --build "$build_dir" -j 4 --target micom-sim micom >"$build_dir.build.log" 2>&1 || {
	cat "$build_dir.build.log"
	exit 1
}
got=$(MICOM_MODULE_DIR="$build_dir/modules" "$build_dir/tools/micom-sim" -c 'cat /proc/driver/charger')
expected="1:DC charger is plugged in and battery is fully charged"
if [ "$got" != "$expected" ]; then
	echo "without_gtest: micom-sim printed '$got', not '$expected'" >&2
	exit 1
fi
echo "without GoogleTest: configured with the tests skipped, micom-sim built and ran"
