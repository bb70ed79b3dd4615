#pragma once

// Three rising bars for the network quality (0 to 3), lit in the level's colour over a faint white.

#include <QColor>
#include <QString>
#include <QWidget>

namespace tolvane {

class NetworkSignalBars : public QWidget {
  Q_OBJECT
 public:
  explicit NetworkSignalBars(int level, int size = 16, const QString& label = {}, QWidget* parent = nullptr);

  void setLevel(int level, const QString& label = {});
  int level() const { return level_; }
  static QColor colorFor(int level);
  // The tooltip: the given label, else "Offline", "Poor", "Medium" or "Good" by level.
  static QString labelFor(int level, const QString& label);
  QSize sizeHint() const override { return {size_, size_}; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  int level_;
  int size_;
};

}  // namespace tolvane
