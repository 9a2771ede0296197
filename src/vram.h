// Free video memory reported by the driver through vendor extensions.
#pragma once

// Free video memory in kB from NVX_gpu_memory_info; -1 when absent, -2 on
// another error (logged).
int vram_nvidia(void);
// Largest free texture-memory block in kB from ATI_meminfo; -1 / -2 likewise.
int vram_ati(void);
// The larger of the two queries (both are always made); 0 or less: unknown.
int vram_available(void);
