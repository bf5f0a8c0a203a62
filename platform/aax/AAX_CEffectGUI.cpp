/*
 * Manages one view's life: Initialize stores the parameters and controller and builds the
 * contents, SetViewContainer tears down any earlier container before attaching a new one, and
 * Uninitialize detaches the container before deleting the contents and clearing the pointers.
 */
#include "platform/aax/AAX_CEffectGUI.h"

AAX_Result AAX_CEffectGUI::Initialize (AAX_CEffectParameters* parameters, AAX_IController* controllerIn)
{
    if (parameters == nullptr)
        return AAX_ERROR_NULL_OBJECT;

    effectParameters = parameters;
    controller = controllerIn;
    CreateViewContents();
    return AAX_SUCCESS;
}

AAX_Result AAX_CEffectGUI::Uninitialize()
{
    SetViewContainer (nullptr);
    DeleteViewContents();
    effectParameters = nullptr;
    controller = nullptr;
    return AAX_SUCCESS;
}

AAX_Result AAX_CEffectGUI::SetViewContainer (AAX_IViewContainer* container)
{
    if (viewContainer != nullptr)
        DeleteViewContainer();

    viewContainer = container;

    if (viewContainer != nullptr)
        CreateViewContainer();
    return AAX_SUCCESS;
}
