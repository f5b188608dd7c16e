// StatusNote.h - a short note at the foot of the page: why nothing happened.
//
// Shown over the bottom of the page area for a few seconds (or until the
// next note, or Hide()), in dark text on a light yellow that keeps well over
// 4.5:1; it takes no focus and lets clicks through, so every control stays
// usable while it shows. Screen readers hear it as an alert.
#pragma once

#include <QLabel>
#include <QString>

class QTimer;

class TStatusNote : public QLabel {
    Q_OBJECT
public:
    explicit TStatusNote(QWidget *Area);

    void Show(const QString &Text);
    void Hide();
    // The note shown now; empty when none.
    QString Note() const { return isVisible() ? text() : QString(); }

    static constexpr int ShownMilliseconds = 5000;

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
    void PlaceAtFoot();
    QTimer *FTimer;
};
