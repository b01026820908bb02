#pragma once
// What the voice messages page shows and how long it times a message: plain functions of the
// message layout, testable without the page.

#include <QString>
#include <cstdint>

// How many messages a layout divides the recording time into: 2, 4, 5 or 8. A layout value
// above 3 (a damaged image) offers messages 1 and 2, as layout 0 does.
int MessagesOfLayout(uint8_t layout);

// The recording length in seconds of message n (1..8) under a layout; 0 for a message the
// layout does not offer. A layout value above 3 records messages 1 and 2 for 32 s, as
// layout 0 does.
int MessageSeconds(uint8_t layout, int n);

// The caption of message n: " #n " followed by its description, 24 characters at most.
QString MessageLabel(int n, const QString& description);

// The progress bar's position after elapsedMs: the whole seconds elapsed, never below 0 and
// never past maximum.
int ElapsedSeconds(int64_t elapsedMs, int maximum);
