#pragma once

class QCoreApplication;

namespace lumaquill {

// Makes Qt's own texts (standard buttons, the folder chooser, message boxes) Chinese like the
// rest of the interface, whatever the user's locale. The catalogue is Qt's installed one
// (Debian: qt6-translations-l10n). Returns false when it is missing; Qt's texts then stay
// English and nothing else changes.
bool installQtTranslations(QCoreApplication& application);

} // namespace lumaquill
