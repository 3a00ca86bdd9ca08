#pragma once

#include <QWidget>

// The one window of the program.
class MainWindow : public QWidget {
    Q_OBJECT

public:
    MainWindow();
};
