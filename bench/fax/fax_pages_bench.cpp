// Rendering one fax page into black-and-white RGBA, beside libtiff's own decode of the same page (the floor:
// what no renderer on libtiff can beat), and the thumbnail of a rendered page. A full fine-resolution page
// (1728 × 2200) in G4 and G3.
#include <benchmark/benchmark.h>

#include <QTemporaryFile>

#include <vector>

#include "services/fax/fax_pages.h"
#include "services/fax/tiff_writer.h"

using namespace tolvane;

namespace {

// Text-like content: short black runs on most rows, as a typed page has.
QByteArray page(uint16_t compression) {
  const auto ink = [](int x, int y) { return (y / 12) % 3 != 2 && x > 100 && x < 1628 && ((x * 7 + y * 3) / 5) % 9 < 3; };
  return test::writeTiff({test::TiffPage{1728, 2200, ink, compression}});
}

void BM_RenderFaxPage(benchmark::State& state) {
  const QByteArray tiff = page(static_cast<uint16_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(renderFaxPage(tiff, 0));
}

// libtiff decoding every strip of the page into its packed bits, and nothing else.
void BM_LibtiffDecodeFloor(benchmark::State& state) {
  QTemporaryFile file;
  file.open();
  file.write(page(static_cast<uint16_t>(state.range(0))));
  file.flush();
  TIFF* tif = TIFFOpen(file.fileName().toLocal8Bit().constData(), "r");
  std::vector<unsigned char> strip(TIFFStripSize(tif));
  for (auto _ : state) {
    for (tstrile_t s = 0; s < TIFFNumberOfStrips(tif); ++s) TIFFReadEncodedStrip(tif, s, strip.data(), -1);
    benchmark::DoNotOptimize(strip.data());
  }
  TIFFClose(tif);
}

void BM_Thumbnail(benchmark::State& state) {
  const auto rendered = renderFaxPage(page(COMPRESSION_CCITTFAX4), 0);
  for (auto _ : state) benchmark::DoNotOptimize(downscaleFaxPixels(rendered->rgba, rendered->width, rendered->height));
}

}  // namespace

BENCHMARK(BM_RenderFaxPage)->Arg(COMPRESSION_CCITTFAX4)->Arg(COMPRESSION_CCITTFAX3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibtiffDecodeFloor)->Arg(COMPRESSION_CCITTFAX4)->Arg(COMPRESSION_CCITTFAX3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Thumbnail)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
