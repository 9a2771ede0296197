// Free video memory reported by the driver through vendor extensions.
#pragma once

// Free video memory in kB from NVX_gpu_memory_info; -1 when absent, -2 on
// another error (logged).
int vram_nvidia(void);
// Largest free texture-memory block in kB from ATI_meminfo; -1 / -2 likewise.
int vram_ati(void);
// The larger of the two queries (both are always made); 0 or less: unknown.
int vram_available(void);

// Logs the video-memory budget for a width x height image: the free memory and
// the image it would hold (or that the amount is unknown when vram <= 0), a
// warning when the image does not fit, and what the renderer allocates in
// the state mode chosen (points_choose_mode).
void vram_report(int vram, int width, int height);
