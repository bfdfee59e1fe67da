// Building the speech-to-text upload body for a 60 s dictation (16 kHz mono
// float32 samples: 3.84 MB plus the WAV header).
#include "engines/GroqSpeechToText.h"

#include <benchmark/benchmark.h>

namespace {
// The first 44 bytes are zero and leave room for the header; after them come 60 × 16000 = 960,000
// samples of 4 bytes, 3,840,000 bytes holding the low byte of i × 31, so the data is not one
// constant run.
QByteArray sixtySecondWav() {
    constexpr qsizetype samples = 60 * 16000;
    QByteArray wav(44 + samples * 4, '\0');
    for (qsizetype i = 44; i < wav.size(); ++i)
        wav[i] = char(i * 31);
    return wav;
}
} // namespace

static void BM_MultipartBody60s(benchmark::State& state) {
    const QByteArray wav = sixtySecondWav();
    const QByteArray boundary = "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0";
    const std::optional<QString> language = QStringLiteral("de");
    const SpeechAudio audio{wav, "recording.wav", "audio/wav"};
    for (auto _ : state) {
        QByteArray body =
            GroqSpeechToText::requestBody(boundary, audio, QStringLiteral("whisper-large-v3"), language);
        // Keeping the body's data and memory observable stops the build from being dropped as
        // unused.
        benchmark::DoNotOptimize(body.data());
        benchmark::ClobberMemory();
    }
    // Throughput counts the WAV input, not the larger body.
    state.SetBytesProcessed(state.iterations() * wav.size());
}
BENCHMARK(BM_MultipartBody60s)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
