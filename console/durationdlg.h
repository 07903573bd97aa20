// The duration dialog: how many milliseconds the car carries a command out.
#pragma once

#include <cstdint>

#include "dialog.h"

class CDurationDlg : public CDialog {
    Q_OBJECT
public:
    explicit CDurationDlg(QWidget* parent = nullptr);

    std::int32_t m_nMilliseconds = 0;

protected:
    void DoDataExchange(CDataExchange& dx) override;
    // Confirms only a whole number a command can carry, 0 to 65535.
    void OnOK() override;

private:
    void OnPlus100() { Add(100); }
    void OnPlus10() { Add(10); }
    void OnPlus1() { Add(1); }
    void OnClear();
    void OnMinus100() { Subtract(100); }
    void OnMinus10() { Subtract(10); }
    void OnMinus1() { Subtract(1); }
    void Add(std::int32_t step);
    void Subtract(std::int32_t step);
};

// Shows a fresh duration dialog over the main window. The confirmed value, or 100
// for any other ending.
std::uint16_t AskDuration();
