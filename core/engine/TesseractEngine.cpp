// The text recognition module: Tesseract behind the plain functions of core/TextEngine.h.

#include "core/TextEngine.h"

#include <omp.h>
#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

namespace {

struct Engine {
    std::mutex mutex;
    std::unique_ptr<tesseract::TessBaseAPI> api;
};

Engine& engine()
{
    static Engine shared;
    return shared;
}

bool stopRequested(void* request, int)
{
    const auto* asked = static_cast<const LumaquillTextRequest*>(request);
    return asked->cancelled(asked->context);
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) int lumaquill_text_engine_version()
{
    return lumaquillTextEngineVersion;
}

__attribute__((visibility("default"))) int
lumaquill_text_engine_read(const LumaquillTextRequest* request, char** text)
{
    *text = nullptr;
    Engine& shared = engine();
    const std::lock_guard lock(shared.mutex);
    if (request->cancelled && request->cancelled(request->context))
        return lumaquillTextStopped;
    if (!shared.api) {
        auto api = std::make_unique<tesseract::TessBaseAPI>();
        if (api->Init(nullptr, request->languages, tesseract::OEM_LSTM_ONLY) != 0)
            return lumaquillTextNoEngine;
        api->SetPageSegMode(tesseract::PSM_AUTO);
        shared.api = std::move(api);
        // The engine's data cache is a static made during the first load, so it would go
        // before a static engine does, complaining of leaks; a handler registered after it
        // runs before its destructor. It waits for a recognition still running.
        std::atexit([] {
            const std::lock_guard lastLock(engine().mutex);
            engine().api.reset();
        });
    }
    tesseract::TessBaseAPI& api = *shared.api;
    // The engine's OpenMP teams split each step of a line's network four ways: thousands of
    // tiny steps per line, whose threads wait for each other by spinning. On a busy machine a
    // small selection took over a minute that way, and ocr_bench reads its screens in the same
    // time without them, so the engine runs on the calling thread alone. The setting belongs
    // to that thread.
    omp_set_max_active_levels(0);
    api.SetImage(request->pixels, request->width, request->height, 1, request->bytesPerLine);
    api.SetSourceResolution(request->resolution);
    tesseract::ETEXT_DESC monitor;
    if (request->cancelled) {
        monitor.cancel = &stopRequested;
        monitor.cancel_this = const_cast<LumaquillTextRequest*>(request);
    }
    int status = lumaquillTextStopped;
    if (api.Recognize(&monitor) == 0 &&
        !(request->cancelled && request->cancelled(request->context))) {
        *text = api.GetUTF8Text();
        status = lumaquillTextRead;
    }
    // The engine keeps no pointer into a picture that is about to go.
    api.Clear();
    return status;
}

__attribute__((visibility("default"))) void lumaquill_text_engine_free(char* text)
{
    // GetUTF8Text's buffer comes from new[].
    delete[] text;
}
}
