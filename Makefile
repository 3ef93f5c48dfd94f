# Two entry points: `make demo` runs the main job on the bundled sample data,
# `make test` builds everything and runs every test.
JOBS ?= $(shell nproc)
# The tests wait on the disk (fsync) about half of their time, so twice as
# many run at once as there are build jobs.
TEST_JOBS ?= $(shell echo $$(( $(JOBS) * 2 )))
BUILD ?= build
RELEASE ?= build-release

.PHONY: setup build release test demo bench clean

setup:
	bash scripts/setup

build: setup
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS)

release: setup
	cmake -S . -B $(RELEASE) -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUARVEL_BUILD_TESTS=OFF
	cmake --build $(RELEASE) -j $(JOBS) --target quarvel

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(TEST_JOBS)

demo: release
	bash scripts/demo $(RELEASE)/quarvel

bench: setup
	cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUARVEL_BUILD_TESTS=OFF -DQUARVEL_BUILD_BENCH=ON
	cmake --build build-bench -j $(JOBS)

clean:
	rm -rf $(BUILD) $(RELEASE) build-bench
