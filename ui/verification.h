// "Verify with checksum file…": a checksum file's entries become the task
// rows, queued, each with the algorithm of its digest, and a run over them
// starts at once; it marks each row (verification_marks).
#pragma once

#include <string>
#include <vector>

#include "platform/toolkit.h"
#include "ui/checksum_files.h"
#include "ui/verification_marks.h"

// The menu entry: asks for the checksum file, then verifies with it.
void AskAndVerifyChecksumFile();
// Replaces the task rows by the entries of a checksum file, as "Next" does.
// The file is read on a thread of its own (a file job); the rows change when
// it has been read.
void VerifyWithChecksumFile(const std::string& listPath);

// The Verify dialog's filter: the names that checksum files are given
// (SHA256SUMS, x.iso.sha256, sha256sum.txt, CHECKSUMS.sha512 ...).
tk::FileTypeFilter ChecksumFileFilter();
// Names that checksum files usually have: SHA256SUMS, x.iso.sha256,
// CHECKSUMS.sha512sum and the like.
bool LooksLikeChecksumFile(const std::string& path);
// On a file job's thread: reads and parses a checksum file, a block at a
// time. False when it cannot be opened or read.
bool ReadChecksumList(const std::string& listPath, ChecksumList& list);
// A checksum file read and made ready for the rows: their cells and which
// rows name the same file, made on the file job's thread.
struct ListForRows {
    bool ok = false;
    ChecksumList list;
    std::vector<std::string> cells;
    VerificationRows rows;
};
// On a file job's thread: ReadChecksumList, and the rest made ready. False
// when the file cannot be opened or read.
bool ReadListForRows(const std::string& listPath, ListForRows& read);
// A "Queued" row's cells for each entry, in order.
std::vector<std::string> CellsOfEntries(const ChecksumEntries& entries);
// On the user-interface thread: the cells become the task rows in place of
// the rows there were (a run over those is stopped first).
void PutEntriesInRows(std::vector<std::string> cells);
// On the user-interface thread, once the file has been read: its entries
// become the rows and their run starts (a run over the old rows is stopped
// first), or the user is told why they cannot. What `read` lacks is made
// here.
void ApplyVerification(const std::string& listPath, ListForRows read);
