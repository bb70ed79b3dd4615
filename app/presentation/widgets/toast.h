#pragma once

// The application's one in-app notice: a small card at the top centre of the main window with a title, an
// optional message and a variant icon. At most one exists; a new toast replaces the one on screen at once.
// Timing runs on the kernel clock, so tests drive it with a VirtualClock.

#include <QString>
#include <optional>

class QWidget;

namespace tolvane {

enum class ToastVariant { warning, success, normal };

class Toast {
 public:
  static void error(const QString& title, const QString& message = {}, std::optional<int> durationMs = {});
  static void success(const QString& title, const QString& message = {}, std::optional<int> durationMs = {},
                      const QString& tag = {});
  static void info(const QString& title, const QString& message = {}, bool sticky = false, const QString& tag = {});
  // Dismisses the current toast with its exit animation.
  static void hide();
  // `hide`, only when the current toast was shown with `tag`.
  static void hideTag(const QString& tag);
  // Removes the current toast at once and stops its timer (the root view, when it goes).
  static void clear();

  static void show(const QString& title, const QString& message, std::optional<int> durationMs, bool sticky,
                   const QString& tag, ToastVariant variant);

  // What is on screen (for the screens' tests and for diagnostics).
  struct Snapshot {
    int id = 0;
    QString title;
    QString message;
    ToastVariant variant = ToastVariant::normal;
    std::optional<int> durationMs;
    QString tag;
  };
  static std::optional<Snapshot> current();
  static QWidget* currentCard();

  // The automatic display time: 2.8 s without a message, 4.2 s with one; none when sticky.
  static std::optional<int> durationFor(const QString& trimmedMessage, std::optional<int> requested, bool sticky);
};

}  // namespace tolvane
