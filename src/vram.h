// Free video memory reported by the driver through vendor extensions, the
// memory report, and the checks that an image's textures can be had at all.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "logging.h"

// Free video memory in kB from NVX_gpu_memory_info; -1 when absent, -2 on
// another error (logged).
int vram_nvidia(void);
// Largest free texture-memory block in kB from ATI_meminfo; -1 / -2 likewise.
int vram_ati(void);
// The larger of the two queries (both are always made); 0 or less: unknown.
int vram_available(void);

// Logs the video-memory budget for a width x height image: the free memory and
// the image it would hold (or that the amount is unknown when vram <= 0), a
// warning when the image does not fit, and every large allocation: what the
// renderer allocates in the state mode chosen (points_choose_mode), the
// exponent textures of deep views and, when FP64 is set, the reference orbit
// and its table per iteration and at their longest, `orbit_limit` iterations
// (0: unknown), and the anti-aliasing accumulator when `samples` is not 1.
void vram_report(int vram, int width, int height, int64_t orbit_limit, int samples);

// Bytes of memory the machine has (physical memory), or vram_host_limit when
// a test lowers it.
int64_t vram_host_bytes(void);

// Video and system memory together, where the free video memory is `vram` kB
// (0 or less: unknown): what no allocation of textures can go beyond.
int64_t vram_all_bytes(int vram);

// Writes into `text` the options that render a width x height image split
// into `cols` x `rows` times as many tiles as the run's `tiled_cols` x
// `tiled_rows` ("--tile AxB --size WxH"), for hints.
void vram_tile_hint(char *text, size_t size, int width, int height, int tiled_cols,
                    int tiled_rows, int cols, int rows);

// True when the textures of a width x height image (and, with `window`, a
// window of win_width x win_height) fit into the video and system memory;
// otherwise logs FATAL naming the bytes needed and the memory there is, with
// a --tile hint for the run's tiling, and returns false.
bool vram_size_fits(int vram, int width, int height, bool window, int win_width, int win_height,
                    int tiled_cols, int tiled_rows);

// True when a view that needs the exponent textures of deep views (`deep`)
// can have them beside the per-pixel textures of a width x height image;
// otherwise logs at `level` the bytes needed and the memory there is and
// returns false. Views that are not deep always fit.
bool vram_view_fits(enum log_level_t level, int vram, bool deep, int width, int height);

// Free video memory in kB measured at start-up (0 or less: unknown), for the
// checks of later views (globals.cpp).
extern int vram_start;
// Physical memory in bytes the checks assume instead of the machine's; 0:
// the machine's. Only tests set it (globals.cpp).
extern int64_t vram_host_limit;
