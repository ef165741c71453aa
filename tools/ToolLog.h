#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <ostream>

// The program's one log file, "Ornvale\kelvane_updater.log" in the user's
// Documents folder. Each tool run opens it for appending, writes its record
// and lets the stream go. When it cannot be opened the stream is unusable and
// whatever is written to it is dropped: a missing log never stops an update.
std::unique_ptr<std::ostream> openLog();

// What closes every record, on the line after its last: a line of 20 "="
// and an empty line.
constexpr const char* logRecordEnd = "====================\n\n";

// Appends a record of something that is not a tool run in a run's shape:
// the heading where a run has its command line, the text where a run has
// its output, then the closing line and an empty line.
void writeLogRecord (const juce::String& heading, const juce::String& text);
