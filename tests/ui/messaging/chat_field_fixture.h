/*
 * Gives each test a composer whose send and image-fetch callbacks are answered by the fixture's
 * own fields. A test sets those fields, calls make, acts on the composer, and then reads what the
 * callbacks recorded. With holdSends on, a send stays suspended until release, and teardown
 * releases whatever is still waiting before the composer is destroyed.
 */
#pragma once

// A composer in a window with the toast overlay, a scratch folder of files, and a send action the case holds
// open until it lets it finish.

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QWidget>
#include <memory>

#include "core/clock.h"
#include "core/async.h"
#include "presentation/navigation/motion.h"
#include "presentation/navigation/overlay.h"
#include "presentation/widgets/chat_field/chat_field.h"
#include "presentation/widgets/toast.h"
#include "support/test_environment.h"

namespace tolvane::test {

class ChatFieldTest : public ::testing::Test {
 protected:
  struct Sent {
    QString text;
    QList<ChatAttachmentModel> attachments;
  };

  void SetUp() override {
    motion::setEnabled(false);
    window.resize(700, 500);
    Overlay::setMain(&overlay);
  }
  void TearDown() override {
    // Held sends resume and settle while the field still exists; the toast and overlay are cleared
    // after it is gone.
    release(true);
    settleEvents();
    field.reset();
    Toast::clear();
    Overlay::setMain(nullptr);
  }

  // A second call replaces the field, so a reference returned earlier is no longer valid.
  ChatField& make(ChatAttachmentRules rules) {
    ChatFieldOptions options;
    options.rules = std::move(rules);
    options.onSend = [this](QString text, QList<ChatAttachmentModel> attachments) -> QCoro::Task<bool> {
      sent.push_back({text, attachments});
      if (holdSends) {
        // Waits on its own copy, because release puts a new Completion in the member.
        const Completion held = gate;
        co_await held;
      }
      // Read after the wait, so a test can still choose the outcome while the send is held.
      co_return sendSucceeds;
    };
    options.fetchImage = [this](QUrl url, qint64) -> QCoro::Task<std::optional<QByteArray>> {
      fetched << url.toString();
      co_return fetchAnswer;
    };
    field = std::make_unique<ChatField>(std::move(options), &page);
    field->resize(600, 200);
    window.show();
    return *field;
  }

  // Lets the held sends finish; later sends wait for the next release.
  void release(bool) {
    gate.complete();
    gate = Completion();
  }

  // Sets the length without writing content, 16 bytes by default; an existing file of that name is
  // overwritten.
  QString file(const QString& name, qint64 size = 16) {
    const QString path = dir.filePath(name);
    QFile out(path);
    if (out.open(QIODevice::WriteOnly)) out.resize(size);
    return path;
  }

  QString toastTitle() const {
    const auto current = Toast::current();
    return current ? current->title : QString();
  }

  ScopedVirtualClock clock;
  // Declared before its child page, so the page is destroyed first and the window never tries to
  // delete a member.
  QWidget window;
  QWidget page{&window};
  Overlay overlay{&window, &page};
  QTemporaryDir dir;
  std::unique_ptr<ChatField> field;
  std::vector<Sent> sent;
  Completion gate;
  bool holdSends = false;
  bool sendSucceeds = true;
  QStringList fetched;
  // Empty until a test sets it, so an image fetch yields nothing by default.
  std::optional<QByteArray> fetchAnswer;
};

}  // namespace tolvane::test
