#pragma once

// One fax conversation on screen: its title, the faxes as cards with the newest at the bottom, and under
// them the composer that sends further documents into the conversation (or, on a line that may not send
// faxes, a notice). Everything it shows comes from the conversation's controller, found by its tag.

#include <QWidget>

#include <optional>

class QScrollArea;
class QVBoxLayout;

namespace tolvane {

class FaxThreadController;

// The title's lines: the name over the number, or one of them alone ("Fax" without either).
struct FaxThreadTitle {
  QString primary;
  std::optional<QString> secondary;
  bool operator==(const FaxThreadTitle&) const = default;
};
FaxThreadTitle faxThreadTitle(const QString& contactName, const QString& contactPhone);

class FaxThreadScreen : public QWidget {
  Q_OBJECT
 public:
  explicit FaxThreadScreen(QString controllerTag, QWidget* parent = nullptr);

  FaxThreadController& controller() const { return controller_; }

 private:
  void renderTitle();
  void renderMessages();
  void renderComposer();

  QString tag_;
  FaxThreadController& controller_;
  QWidget* titleBox_;
  QScrollArea* scroll_;
  QVBoxLayout* cards_;
  QVBoxLayout* composer_;
  int windowWidth_ = 0;
};

// The page of the route: the conversation counted as the open one, inside the call banner host.
QWidget* buildFaxThreadPage(const QString& controllerTag);

}  // namespace tolvane
