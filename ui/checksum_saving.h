// "Save as checksum file…": the rows with a digest written as a checksum
// file that the common tools check.
#pragma once

// The menu entry: the rows with a digest of the Start caption's algorithm
// (of the first digest's, before any "Next"), through a save dialog; asks
// before replacing a file, and writes on a file job's thread.
void SaveChecksumFile();
