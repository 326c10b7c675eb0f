# Thin wrappers around the CMake presets. Each target first makes sure the
# Debian packages it needs are there (.ci/setup: installs them as root,
# otherwise prints the apt-get line and stops).
.PHONY: demo test test-sanitize bench clean

demo:
	.ci/setup demo
	cmake --preset release
	cmake --build --preset release --target zvrpak_program
	./build/release/tools/zvrpak compare

test:
	.ci/setup test
	cmake --workflow --preset test

test-sanitize:
	.ci/setup sanitize
	cmake --workflow --preset sanitize

bench:
	.ci/setup bench
	cmake --preset release
	@ninja -C build/release -t query zvrpak_bench >/dev/null 2>&1 || { \
	  echo "make bench: the benchmarks were not configured; see the 'not found' lines above" \
	       "(Google Benchmark is Debian package libbenchmark-dev)" >&2; exit 1; }
	cmake --build --preset release --target zvrpak_bench
	./build/release/bench/zvrpak_bench

clean:
	rm -rf build
