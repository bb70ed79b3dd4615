// Typing at the end of a long draft: one keystroke after pasting N characters into the composer, for N up to
// 10,000. The time per keystroke should grow no faster than the text (the layout re-wraps the last paragraph).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMimeData>

#include "presentation/navigation/motion.h"
#include "presentation/widgets/chat_field/chat_field.h"

namespace {

using namespace tolvane;

void BM_KeystrokeAfterPaste(benchmark::State& state) {
  motion::setEnabled(false);
  ChatField field(ChatFieldOptions{});
  field.resize(600, 200);
  field.show();
  QString text;
  while (text.size() < state.range(0)) text += QStringLiteral("word https://example.com/averylongtokenwithoutspaces ");
  text.truncate(state.range(0));
  QMimeData data;
  data.setText(text);
  field.paste(&data);
  QApplication::processEvents();
  QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
  QKeyEvent erase(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
  for (auto _ : state) {
    QApplication::sendEvent(field.editor(), &press);
    field.editor()->document()->size();  // the layout the next paint needs
    state.PauseTiming();
    QApplication::sendEvent(field.editor(), &erase);  // keeps the draft at N characters
    state.ResumeTiming();
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_KeystrokeAfterPaste)->RangeMultiplier(10)->Range(100, 10'000)->Complexity();

}  // namespace
