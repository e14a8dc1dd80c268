// The Text tab: the four digests of whatever is typed, recomputed in full
// after every change of the text.
#pragma once

#include <string>

#include "platform/toolkit.h"

// Creates the tab's controls on the current tab page; the digest fields get
// `resultFont`.
void CreateTextTab(int resultFont);

// Reads TextInput afresh and fills the four digest fields.
void RefreshTextDigests();

// The context menus of the digest fields and their shortcuts: "Copy SHA-512"
// (Ctrl+C) copies the field's digest as one line of lowercase hex, "Copy all
// four" (Ctrl+Shift+C) the four as "SHA512: <hex>" lines ended by CR LF,
// "Compare with clipboard" (Ctrl+Shift+V) marks the field whose digest the
// clipboard holds. True when the event was one of theirs.
bool HandleTextTabEvent(const tk::Event& event);

// The hex digest a pasted text holds, lowercase; "" when it holds none.
std::string DigestInText(const std::string& text);
