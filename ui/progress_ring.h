// The progress ring: a thick elliptical arc on ProgressRing that grows
// clockwise from the bottom as a file is hashed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Creates the drawing surface ProgressRing on the current tab page.
void CreateProgressRing();

// The progress routine of every file digest: draws the arc for a percentage
// when it differs from the last one drawn; at 100 holds the full ring for
// 100 ms and clears it. Runs on the worker thread. Returns 0.
int ReportProgress(std::int32_t percent);

// Clears the control and draws the arc for `sweep` degrees; a sweep of 0 or
// less, above 360, or not a number leaves it empty.
void DrawProgressRing(double sweep, int control);

// Starts the graphics and makes the brush and pens for a ring of this size.
void StartRingGraphics(std::int32_t width, std::int32_t height);
void StopRingGraphics();

// The ring in words, for its tooltip and for assistive tools ("file 2 of 5,
// 12.5 of 40.0 MB, 31.2 MB/s, about 1 s left"), updated as the ring is drawn.
// The run gives the number of its files at its start (BeginProgressWords
// returns the run's number), their lengths as they are measured, in order,
// on a thread of their own (a file on a drive that does not answer holds up
// no row), and the row the worker takes up; ReportProgress does the rest.
// Until every length is known the words count files alone. Ended (no words)
// by an abort.
int BeginProgressWords(int files);
void NoteFileLength(int run, int file, std::int64_t bytes);
void NoteProgressFile(int file);
void EndProgressWords();
// Words given whole, by a run that measures its progress itself.
void SetProgressWords(const std::string& words);
// The words for `done` of `total` bytes, file `file` (1-based) of `files`,
// after `seconds`; no speed or time left before there is a measure of them.
std::string ProgressWords(int file, int files, std::int64_t done, std::int64_t total, double seconds);
