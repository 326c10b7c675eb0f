# Thin wrappers around the CMake presets.
.PHONY: demo test test-sanitize bench clean

demo:
	.ci/setup demo
	cmake --preset release
	cmake --build --preset release --target zvrpak_demo
	./build/release/zvrpak_demo

test:
	.ci/setup test
	cmake --workflow --preset test

test-sanitize:
	cmake --workflow --preset sanitize

bench:
	cmake --preset release
	cmake --build --preset release --target zvrpak_bench
	./build/release/bench/zvrpak_bench

clean:
	rm -rf build
