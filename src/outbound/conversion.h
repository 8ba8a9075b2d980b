// DoBinkOutbound and DoBrakeOutbound: the intermediate files of a bink area's ITX
// directory merged into its outbound under busy flags.
//
// Each "?IP" is appended to its destination's packet ("?UT", or a Brake ".Mail"),
// each "?IF" list to its flow file ("?LO", or ".List"); the intermediate file is
// deleted only after the target is synced, so a crash at any point leaves the mail
// in the intermediate file or in the target. The record a merge leaves in the
// intermediate file before it writes the target (outbound/itx.h) keeps a merge
// killed between the two from being repeated: the next one finds the mail in the
// target at the recorded offset and only deletes the file.
//
// An existing target packet is appended to where its messages really end (found by
// walking them: bytes after the end marker are ignored), with the body after the
// old end marker first and the marker's two bytes overwritten last, so that the
// file is a valid packet at every moment; a failed append is cut back. A target
// that is no packet is renamed ".BAD" (its name's last three characters) and a new
// packet started. An intermediate file being written or merged by another script
// (it holds the lock) is left for the next run, as is one whose system is busy.
#pragma once

#include <string>

namespace vorla {
struct BinkAreaDef;
}

namespace vorla::outbound {

// Merges the ITX directory of area; brake: Brake-style names. Counts every file
// read and every file merged in the run summary; logs as the header above says.
void convert_outbound(const BinkAreaDef& area, bool brake);

}  // namespace vorla::outbound
