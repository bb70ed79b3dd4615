// A composer on a real X display that pastes the system clipboard once and prints what it got: one line per
// attachment ("name<TAB>type<TAB>size") and then "draft<TAB>" and the draft. Run by the clipboard test on a
// virtual display, after another program took the clipboard. Image addresses are answered from memory with
// the PNG at the path in TOLVANE_PROBE_PNG, so the case needs no web server.
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>
#include <QTimer>

#include "presentation/widgets/chat_field/chat_field.h"

using namespace tolvane;

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  ChatFieldOptions options;
  options.rules = smsAttachmentRules();
  options.fetchImage = [](QUrl, qint64) -> QCoro::Task<std::optional<QByteArray>> {
    QFile png(qEnvironmentVariable("TOLVANE_PROBE_PNG"));
    if (!png.open(QIODevice::ReadOnly)) co_return std::nullopt;
    co_return png.readAll();
  };
  ChatField field(std::move(options));
  field.show();
  QTextStream out(stdout);
  QTimer::singleShot(0, &field, [&]() -> QCoro::Task<> {
    co_await field.pasteClipboard();
    for (const ChatAttachmentModel& a : field.attachments())
      out << a.name << '\t' << a.mimeType << '\t' << QFileInfo(a.path).size() << '\n';
    out << "draft\t" << field.draftText() << '\n';
    out.flush();
    field.clearComposer();
    app.quit();
  });
  return app.exec();
}
