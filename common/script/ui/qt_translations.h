#pragma once

class QString;

namespace ostiv {

// Loads Qt's own German texts (print, file and colour dialogs, standard buttons), so that they
// match the programs' German user interface whatever the user's locale. Needs a
// QCoreApplication; returns whether the catalogue was found (Debian: qt6-translations-l10n).
bool InstallQtTranslations();
// The folder searched, for messages.
QString QtTranslationsFolder();

} // namespace ostiv
