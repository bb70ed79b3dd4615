// The WAVE reader of the clip player: what it takes, and every file that lies about its sizes.
#include "platform/media/pcm_wave.h"

#include "support/test_environment.h"

#include <QFile>
#include <QtEndian>

#include <gtest/gtest.h>

using namespace tolvane::media;

namespace {

// WAVE fields are little-endian, so the bytes are laid out explicitly and do not depend on the
// machine's own order.
QByteArray le16(quint16 v) {
  QByteArray out(2, '\0');
  qToLittleEndian(v, out.data());
  return out;
}
QByteArray le32(quint32 v) {
  QByteArray out(4, '\0');
  qToLittleEndian(v, out.data());
  return out;
}
// Builds one RIFF chunk: a four-character id, the size, the body. An odd body gets a pad byte that
// the size does not count, so 9 bytes are written as size 9 followed by 10 bytes. With claimedSize
// the header states that number whatever the body holds, and no padding is added.
QByteArray chunk(const char* id, const QByteArray& body, std::optional<quint32> claimedSize = std::nullopt) {
  QByteArray out = QByteArray(id, 4) + le32(claimedSize.value_or(body.size())) + body;
  if (!claimedSize && body.size() % 2) out += '\0';
  return out;
}
QByteArray fmt(quint16 format = 1, quint16 channels = 2, quint32 rate = 48000, quint16 bits = 16) {
  // The byte rate and block align fields are written wrong on purpose: the reader works them out itself.
  return chunk("fmt ", le16(format) + le16(channels) + le32(rate) + le32(1) + le16(1) + le16(bits));
}
// The RIFF size counts what follows it: the four bytes of "WAVE" and the chunks.
QByteArray wave(const QByteArray& chunks) { return "RIFF" + le32(4 + chunks.size()) + "WAVE" + chunks; }

const QByteArray kFrames = QByteArray::fromHex("0100020003000400");  // two stereo frames

}  // namespace

TEST(PcmWave, WhatIsTakenAndWhatIsRefused) {
  struct Case {
    const char* name;
    QByteArray file;
    // Counted in bytes, not in samples or frames: kFrames gives 8.
    std::optional<qsizetype> samples;  // none: refused
  };
  // The extensible layout: the usual 16 bytes, then an extension size of 22 and that many bytes.
  // Its numbers are otherwise valid, so the format tag is what has to cause the refusal.
  const QByteArray extensible = chunk("fmt ", le16(0xFFFE) + le16(2) + le32(48000) + le32(0) + le16(4) + le16(16) +
                                                  le16(22) + QByteArray(22, '\0'));
  // The padded case keeps 9 bytes, without the pad. For the size near 4 GiB, 0xFFFFFFF8 plus the
  // 8-byte chunk header is 0 in 32 bits, so a bounds check done in 32 bits would let it through.
  // The file shorter than a header is 12 + 8 + 8 = 28 bytes long and has no fmt chunk.
  const Case cases[] = {
      {"plain", wave(fmt() + chunk("data", kFrames)), 8},
      {"odd data size, padded", wave(fmt() + chunk("data", kFrames + "\x05") + chunk("LIST", "info")), 9},
      {"other chunks skipped, later fmt and data win",
       wave(fmt(1, 1, 8000) + chunk("LIST", "abc") + chunk("data", "xx") + fmt() + chunk("data", kFrames)), 8},
      {"extensible format refused", wave(extensible + chunk("data", kFrames)), std::nullopt},
      {"8-bit refused", wave(fmt(1, 2, 48000, 8) + chunk("data", kFrames)), std::nullopt},
      {"no channels refused", wave(fmt(1, 0) + chunk("data", kFrames)), std::nullopt},
      {"no rate refused", wave(fmt(1, 2, 0) + chunk("data", kFrames)), std::nullopt},
      {"no data refused", wave(fmt() + chunk("LIST", QByteArray(16, 'x'))), std::nullopt},
      {"one data byte refused", wave(fmt() + chunk("data", "x") + chunk("LIST", QByteArray(16, 'x'))), std::nullopt},
      {"data past the end refused", wave(fmt() + chunk("data", kFrames, 9)), std::nullopt},
      {"a size near 4 GiB refused, not wrapped", wave(fmt() + chunk("data", kFrames, 0xFFFFFFF8u)), std::nullopt},
      {"a fmt past the end refused", wave(chunk("data", kFrames) + chunk("fmt ", QByteArray(16, '\0'), 0xFFFFFFFFu)),
       std::nullopt},
      {"not RIFF", "RIFX" + wave(fmt() + chunk("data", kFrames)).mid(4), std::nullopt},
      {"not WAVE", wave(fmt() + chunk("data", kFrames)).replace(8, 4, "AVI "), std::nullopt},
      {"shorter than a header", wave(chunk("data", kFrames)), std::nullopt},
  };
  for (const Case& c : cases) {
    const auto clip = parsePcmWave(c.file);
    ASSERT_EQ(clip.has_value(), c.samples.has_value()) << c.name;
    // A refused case ends with the check above, since there is no clip to measure.
    if (clip) {
      EXPECT_EQ(clip->samples.size(), *c.samples) << c.name;
    }
  }
}

TEST(PcmWave, TheClipCarriesTheFormatAndACopyOfTheSamples) {
  const QString path = tolvane::test::testRoot() + QStringLiteral("/clip.wav");
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(wave(fmt(1, 2, 44100) + chunk("data", kFrames)));
  file.close();
  const auto clip = loadPcmWave(path);
  ASSERT_TRUE(clip);
  EXPECT_EQ(clip->channels, 2);
  EXPECT_EQ(clip->sampleRate, 44100u);
  // Two channels of two bytes each make 4, although the file's own block align field says 1.
  EXPECT_EQ(clip->blockAlign(), 4);
  EXPECT_EQ(clip->samples, kFrames);
  // A file that cannot be opened gives an empty result, the same as one that is refused.
  EXPECT_FALSE(loadPcmWave(tolvane::test::testRoot() + QStringLiteral("/missing.wav")));
}
