#pragma once

// The boundary between the program and its text recognition engine. The engine and the
// libraries it pulls in (Tesseract, Leptonica and theirs: some 8 MiB resident) live in a module
// of their own that is loaded the first time a picture is read, so that a program that never
// reads text does not carry them. Plain C types only: both sides are built together, and the
// version below keeps a module of another build from being used.

extern "C" {

inline constexpr int lumaquillTextEngineVersion = 1;

struct LumaquillTextRequest {
    // Grey pixels, one byte each, rows bytesPerLine apart: dark text on a light ground.
    const unsigned char* pixels;
    int width;
    int height;
    int bytesPerLine;
    // Pixels per inch the engine judges glyph sizes by.
    int resolution;
    // The engine's languages, in its own notation ("chi_sim+eng").
    const char* languages;
    // Asked now and then while the engine works; true stops it. May be null.
    bool (*cancelled)(void* context);
    void* context;
};

enum LumaquillTextStatus {
    lumaquillTextRead = 0,
    // The engine or its language data could not be loaded.
    lumaquillTextNoEngine = 1,
    // Stopped through cancelled, or the engine gave up on the picture.
    lumaquillTextStopped = 2,
};

// The symbols the module exports, under these names.
using LumaquillTextEngineVersionFunction = int (*)();
// Reads the text; on lumaquillTextRead *text is UTF-8 to hand back to the free function (or
// null when there is none). One picture at a time: calls from several threads wait in turn.
using LumaquillTextEngineReadFunction = int (*)(const LumaquillTextRequest* request, char** text);
using LumaquillTextEngineFreeFunction = void (*)(char* text);
}

namespace lumaquill {

inline constexpr const char* textEngineVersionSymbol = "lumaquill_text_engine_version";
inline constexpr const char* textEngineReadSymbol = "lumaquill_text_engine_read";
inline constexpr const char* textEngineFreeSymbol = "lumaquill_text_engine_free";
// The module's file name.
inline constexpr const char* textEngineFileName = "lumaquill-text-engine.so";

} // namespace lumaquill
