// The tree stamp of a product built with --verify stamp: after a start has verified or written
// every file of the payload, the size, last-write time and identity of each file are recorded
// beside the tree (those it had before it was checked, when it still has them, or those after
// this start wrote it), and a later start trusts every file that still has them, without reading
// it. A file edited by a program that puts its size and time back, or damaged on the disk
// without the system noticing, is trusted as well: that is what the stamp gives up.
//
// The stamp is the file ".skorva-stamp" in the target directory (the entry name rule refuses
// every name that starts with ".skorva-"). Layout, little-endian:
//   magic       4 bytes "QEVS"
//   checksum    unsigned 32-bit CRC-32 of every byte after this field
//   index crc   the entry index's own stored checksum: which payload the stamp is of
//   entries     unsigned 32-bit count of the index's entries
//   payload     unsigned 64-bit size of the attached payload
//   per entry, in the index's order: size, last-write time, file identity (unsigned 64-bit each)
// A stamp that is missing, damaged or of another payload trusts nothing.
#pragma once

#include <cstdint>

#include "common/product.h"

constexpr char16_t stamp_file_name[] = u".skorva-stamp";

// Lists each folder of the tree once for the files' present attributes, before any of them is
// read, and reads the stamp in `target_directory`. False, trusting nothing, when there is no
// usable stamp. The product must carry a valid entry index.
bool load_tree_stamp(const ProductParameters& product, const char16_t* target_directory);
// Whether the file of the index entry at `position` has the size, last-write time and identity
// that the loaded stamp recorded for it.
bool stamp_trusts(uint64_t position);
// Whether every entry is trusted, so that a new stamp would say nothing new.
bool stamp_trusts_every_entry();
// Once every file has been verified or written: lists the tree's folders and writes the stamp of
// what they hold beside the tree under a temporary name, then renames it over the old one. A file
// that was not written by this start is recorded only when it still has the attributes that the
// listing of load_tree_stamp found, before it was read. When anything fails, or a file is not
// found in its folder, no new stamp is written; the next start reads the files that the old one
// cannot vouch for.
void record_tree_stamp(const ProductParameters& product, const char16_t* target_directory);
// This start wrote the file of the index entry at `position`: a new stamp records the attributes
// that the file has after the write.
void note_written_entry(uint64_t position);
// Releases what the stamp keeps on the heap.
void release_tree_stamp();
