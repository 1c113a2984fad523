#pragma once

#include <QImage>
#include <QString>

#include <atomic>
#include <optional>

namespace lumaquill {

// Removes the spaces the recogniser puts between two CJK characters (Chinese has no spaces
// between words), and keeps those between Latin words or between Latin and CJK text. Line
// breaks stay.
QString joinCjkCharacters(const QString& text);

// Reads the text in a picture: Simplified Chinese and English, with the system's Tesseract
// and its language data. One engine serves the whole program; it is loaded the first time it
// is needed and reads one picture at a time, so recognise may run on any thread.
namespace TextRecognizer {

// The languages the engine loads, in Tesseract's notation.
inline constexpr const char* languages = "chi_sim+eng";

// Why the engine cannot be used here (its module missing, damaged or of another build), or
// nothing when it can. Loads the module, not the language data: cheap enough for a self-check.
std::optional<QString> engineProblem();

// The text found, lines joined with "\n", without the spaces between CJK characters and
// without leading or trailing blanks; empty when there is none. `cancelled`, when given, is
// watched while the engine works: once it is set the engine stops and the result is empty.
// Throws AppError when the engine or its language data cannot be loaded.
QString recognise(const QImage& image, const std::atomic_bool* cancelled = nullptr);

} // namespace TextRecognizer

} // namespace lumaquill
