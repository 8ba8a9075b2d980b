// Between the message in memory and what a squish frame stores: the control
// information (a string of SOH-led control lines without line ends), the text, and
// the 238-byte message header.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "bases/squish/squish_format.h"
#include "message/active_message.h"

namespace vorla::squish {

// The control information as text lines: it ends at its first NUL (or its end,
// as the stored one need not have a NUL); a control line ends before the next SOH
// and keeps its SOH. One longer than a text line comes back as pieces of
// kMaxLineLength characters without a line end, the later ones without SOH, and a
// last piece with a CR (a rest of exactly kMaxLineLength is cut one short, so the
// last piece always has its CR); text_to_sqbase joins the pieces again.
TextLines control_to_lines(std::string_view control);

// Splits a text for storing. While no body line has been met, a line that starts
// with SOH and is no Via line goes, without its trailing CRs and LFs, into control;
// a piece that continues such a line (the line before it has no line end: it was
// cut from a longer one) is joined to it, so a long control line is stored whole. A
// first line "AREA:" is not stored: the base is the area, and the control lines
// after it still go into control. Every other line, and every line after the first
// body line (SEEN-BY included), goes into text unchanged.
void text_to_sqbase(const TextLines& lines, std::string& control, std::string& text);

// Header to message: addresses, names, subject, date text, the low 16 attribute
// bits; time is the date written as local time. Other fields of message are left.
void header_to_message(const MsgHeader& header, ActiveMessage& message);
// Message to header, over header (the stored one for a write back, a zero one for
// an add): addresses, names, subject, date text, date written from time, date
// arrived now, the low 16 attribute bits (the high ones kept). Other fields kept.
void message_to_header(const ActiveMessage& message, std::time_t now, MsgHeader& header);

// The timestamp of a message for the area cursor, in the cursor's time base (local
// seconds, bases/timestamps.h): date arrived, or date written when arrived is no
// date; 0 when neither is.
std::uint32_t message_timestamp(const MsgHeader& header);

}  // namespace vorla::squish
