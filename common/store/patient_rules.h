#pragma once

#include "store/store.h"

#include <string>

namespace ostiv {

// What a new person must satisfy before it is written, wherever it comes from (the launcher's
// dialog, ostiv-db add-patient): name and first name present, no control characters in them,
// and every text within the length of its column (Patienten: Name and Vorname 50, ID 128,
// Befunde 20, Bemerkungen 1024 characters; line breaks and tabs are allowed in Bemerkungen
// only). Throws TOstivError with the German message for the first rule broken.
void CheckNewPatient(const TPatient& patient);

// The message for a person without name or first name.
inline constexpr const char* kRequiredNames = "Name und Vorname sind Pflichtfelder";

// Text without leading and trailing blanks, as the dialog's fields give it.
std::string TrimBlanks(const std::string& text);

} // namespace ostiv
