// The named bits of a message and its outbound flavour.
//
// Three families of bits have names that scripts and configuration use: the header
// attribute word of the stored message (table A, ActiveMessage::attributes), the
// words of the FLAGS kludge line (table B, flags_attributes) and the processing
// status of the message in memory (table C, status). Selection, SetAttribute,
// GetAttribute and the ATTRIBUTES macro all go through these tables, so a name
// means the same bit everywhere. The tables are in the order their texts are
// written, which is not the order of the bit values.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "message/active_message.h"

namespace vorla {

// Table A: header attributes (the FTS-0001 attribute word).
inline constexpr std::uint16_t kAttrPrivate = 0x0001;
inline constexpr std::uint16_t kAttrCrash = 0x0002;
inline constexpr std::uint16_t kAttrReceived = 0x0004;
inline constexpr std::uint16_t kAttrSent = 0x0008;
inline constexpr std::uint16_t kAttrFile = 0x0010;
inline constexpr std::uint16_t kAttrInTransit = 0x0020;
inline constexpr std::uint16_t kAttrOrphan = 0x0040;
inline constexpr std::uint16_t kAttrKillSent = 0x0080;
inline constexpr std::uint16_t kAttrLocal = 0x0100;
inline constexpr std::uint16_t kAttrHold = 0x0200;
inline constexpr std::uint16_t kAttrRes1 = 0x0400;
inline constexpr std::uint16_t kAttrRequest = 0x0800;
inline constexpr std::uint16_t kAttrRrq = 0x1000;
inline constexpr std::uint16_t kAttrIsrr = 0x2000;
inline constexpr std::uint16_t kAttrAudit = 0x4000;
inline constexpr std::uint16_t kAttrUpdate = 0x8000;

// Table B: FLAGS kludge words.
inline constexpr std::uint16_t kFlagDir = 0x0001;
inline constexpr std::uint16_t kFlagImm = 0x0002;
inline constexpr std::uint16_t kFlagXma = 0x0004;
inline constexpr std::uint16_t kFlagCfm = 0x0008;
inline constexpr std::uint16_t kFlagZon = 0x0010;
inline constexpr std::uint16_t kFlagKfs = 0x0020;
inline constexpr std::uint16_t kFlagTfs = 0x0040;
inline constexpr std::uint16_t kFlagFpu = 0x0080;
inline constexpr std::uint16_t kFlagHub = 0x0100;
inline constexpr std::uint16_t kFlagKs = 0x0200;  // K/S
inline constexpr std::uint16_t kFlagIt1 = 0x0400;
inline constexpr std::uint16_t kFlagIt2 = 0x0800;
inline constexpr std::uint16_t kFlagIt3 = 0x1000;
inline constexpr std::uint16_t kFlagLok = 0x2000;
inline constexpr std::uint16_t kFlagNpd = 0x4000;

// Table C: processing status.
inline constexpr std::uint32_t kStatusNull = 0x00000001;
inline constexpr std::uint32_t kStatusLoop = 0x00000002;
inline constexpr std::uint32_t kStatusLoop2 = 0x00000004;
inline constexpr std::uint32_t kStatusLoop3 = 0x00000008;
inline constexpr std::uint32_t kStatusSeen = 0x00000010;
inline constexpr std::uint32_t kStatusLastvia = 0x00000020;
inline constexpr std::uint32_t kStatusTo2d = 0x00000040;
inline constexpr std::uint32_t kStatusFrom2d = 0x00000080;
inline constexpr std::uint32_t kStatusCheckedpath = 0x00000100;
inline constexpr std::uint32_t kStatusInvalidvias = 0x00000200;
inline constexpr std::uint32_t kStatusInvkludges = 0x00000400;
inline constexpr std::uint32_t kStatusEchomail = 0x00000800;
inline constexpr std::uint32_t kStatusRoutedecho = 0x00001000;
inline constexpr std::uint32_t kStatusUser1 = 0x00002000;
inline constexpr std::uint32_t kStatusUser2 = 0x00004000;
inline constexpr std::uint32_t kStatusUser3 = 0x00008000;
inline constexpr std::uint32_t kStatusIntl = 0x00010000;
inline constexpr std::uint32_t kStatusInterzone = 0x00020000;
inline constexpr std::uint32_t kStatusChanged = 0x00040000;
inline constexpr std::uint32_t kStatusAddlf = 0x00080000;
inline constexpr std::uint32_t kStatusNormal = 0x00100000;
inline constexpr std::uint32_t kStatusDummyattach = 0x00200000;
inline constexpr std::uint32_t kStatusIgnoreattach = 0x00400000;
inline constexpr std::uint32_t kStatusFlag = 0x00800000;
inline constexpr std::uint32_t kStatusRepeatscan = 0x01000000;
inline constexpr std::uint32_t kStatusZaLoop = 0x02000000;
// No name: set by the action log once it has written the message's header line,
// so that the header is written once per message; CreateMail clears it.
inline constexpr std::uint32_t kStatusHeaderLogged = 0x04000000;

// Outbound flavour bits.
inline constexpr std::uint16_t kFlavourNormal = 0x01;
inline constexpr std::uint16_t kFlavourDirect = 0x02;
inline constexpr std::uint16_t kFlavourCrash = 0x04;
inline constexpr std::uint16_t kFlavourImmediate = 0x08;
inline constexpr std::uint16_t kFlavourHold = 0x10;

enum class AttributeTable {
  kHeader,  // table A, ActiveMessage::attributes
  kFlags,   // table B, ActiveMessage::flags_attributes
  kStatus,  // table C, ActiveMessage::status
};

struct AttributeName {
  std::string_view name;  // as the table writes it ("Changed", "K/S")
  std::uint32_t bit;
};

// The names of one table, in table order.
std::span<const AttributeName> attribute_table(AttributeTable table);

struct AttributeRef {
  AttributeTable table;
  std::uint32_t bit;
};

// Looks name up in table A, then B, then C, without regard to case; the first
// table that has it wins. std::nullopt when no table knows the name (the caller
// reports it).
std::optional<AttributeRef> attribute_from_name(std::string_view name);

// The names of the bits of table that are set in bits, in table order, in capitals,
// separated by one blank. Bits without a name (kStatusHeaderLogged) are not
// written. "" when no named bit is set.
std::string attributes_to_text(AttributeTable table, std::uint32_t bits);

// The texts of attributes, then flags_attributes, then status of message, each
// after one blank when it is not empty (so an empty table A part before a table B
// part leaves a leading blank), cut to 255 characters.
std::string all_attributes_to_text(const ActiveMessage& message);

// The table B bits of the words of a FLAGS kludge value (words separated by
// blanks and tabs, compared without regard to case); unknown words are ignored.
std::uint16_t flags_from_text(std::string_view text);

// HOLD gives kFlavourHold, IMM kFlavourImmediate, CRASH kFlavourCrash, DIR
// kFlavourDirect; kFlavourNormal when none of them is set.
std::uint16_t flavour_from_attributes(std::uint16_t attributes, std::uint16_t flags_attributes);

// "Immediate", "Crash", "Direct", "Hold": the first of them whose bit is set, in
// that order; "Normal" otherwise.
std::string_view flavour_text(std::uint16_t flavour);

}  // namespace vorla
