#pragma once
// Capture panel of the cameras that can be triggered. For now it offers the
// snapshot and recording controls of every capture panel; the video/trigger
// mode, exposure and trigger controls are added to it later.

#include "panels/vxcapturepanel.h"

class VxTriggerPanel : public VxCapturePanel
{
    Q_OBJECT
public:
    explicit VxTriggerPanel(QWidget* parent);

protected:
    void initGroupBox() override;
    void hideStatusChanged() override;
};
