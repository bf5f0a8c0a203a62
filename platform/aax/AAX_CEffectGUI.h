#pragma once

#include "platform/aax/AAX_CEffectParameters.h"

/** Where the host shows a plug-in's view: the GUI hands it its native view object. */
class AAX_IViewContainer
{
public:
    virtual ~AAX_IViewContainer() = default;
    virtual void SetView (void* nativeView) = 0;
};

/** The view object of one instance. */
class AAX_CEffectGUI
{
public:
    AAX_CEffectGUI() = default;
    virtual ~AAX_CEffectGUI() = default;

    AAX_CEffectGUI (const AAX_CEffectGUI&) = delete;
    AAX_CEffectGUI& operator= (const AAX_CEffectGUI&) = delete;

    /** Attaches the instance's effect parameters and controller, then creates the view contents. */
    AAX_Result Initialize (AAX_CEffectParameters* effectParameters, AAX_IController* controller);
    /** Deletes the view contents. */
    AAX_Result Uninitialize();

    /** Attaches the view to a container, or detaches it when the container is null. */
    AAX_Result SetViewContainer (AAX_IViewContainer* container);

    virtual AAX_Result GetViewSize (float* width, float* height) const = 0;
    virtual AAX_Result ParameterUpdated (AAX_CParamID) { return AAX_SUCCESS; }

    AAX_CEffectParameters* GetEffectParameters() const noexcept { return effectParameters; }
    AAX_IController* GetController() const noexcept { return controller; }
    AAX_IViewContainer* GetViewContainer() const noexcept { return viewContainer; }

protected:
    virtual void CreateViewContents() = 0;
    virtual void CreateViewContainer() = 0;
    virtual void DeleteViewContainer() = 0;
    virtual void DeleteViewContents() = 0;

private:
    AAX_CEffectParameters* effectParameters = nullptr;
    AAX_IController* controller = nullptr;
    AAX_IViewContainer* viewContainer = nullptr;
};

/** The factory the host calls for each view (procedure pointer 1). */
using AAX_CreateEffectGUIProc = AAX_CEffectGUI* (*)();
