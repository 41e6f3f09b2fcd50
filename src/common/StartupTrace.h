// Time stamps of the start-up's steps for the start-up benchmark. They are
// kept only when the environment variable DEPOTWARDEN_STARTUP_TRACE names a
// file; the stamps stay in memory until the program ends and are written to
// that file then, so the start-up being timed pays one environment look-up.
// Each line of the file is "ticks<TAB>step": the performance counter's ticks,
// which the benchmark's own counter shares (one system-wide clock).
#pragma once

namespace startup_trace {

// Notes that the start-up reached this step (a literal: only its address is
// kept). Callable from any thread; the first stamp of a step name counts,
// later ones of the same address are dropped.
void Mark(const char* pszStep);

// Writes the stamps to the named file; the program's end calls it once.
void Flush();

}  // namespace startup_trace
