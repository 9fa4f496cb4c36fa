#pragma once

#include <QMainWindow>
#include <QString>

class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    QSize sizeHint() const override { return QSize(1000, 800); }

    // Language code in use (the base name of its language file).
    QString m_strLang;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

extern MainWindow* g_mw;

// Zoom presets in percent; index i of the zoom list means entry i.
extern const int g_zoom[13];
extern int g_zoomcnt;
