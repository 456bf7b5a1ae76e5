// The one list of the host functions the plug-in binds, in look-up order.
//
// Everything that depends on the names (the table's members, the names looked
// up, their count, the check that the called ones are present) is generated
// from this list, so none of it can drift from the others.
//
// TALVENOR_HOST_FUNCTIONS(CALLED, LOOKED_UP) expands
//   CALLED(name, FunctionType)  for each of the 13 functions the plug-in calls,
//   LOOKED_UP(name)             for each name that is bound but never called
//                               (tvGetVersionOfTalvenor, whose presence binding
//                               requires, is one of them).
#ifndef CHROMIRA_PLUGIN_HOST_FUNCTION_LIST_H
#define CHROMIRA_PLUGIN_HOST_FUNCTION_LIST_H

// One entry a line, in look-up order: kept as written.
// clang-format off
#define TALVENOR_HOST_FUNCTIONS(CALLED, LOOKED_UP) \
    /* Application */ \
    LOOKED_UP(tvGetVersionOfTalvenor) \
    CALLED(tvGetTalvenorPath, TvGetTalvenorPathFunction) \
    LOOKED_UP(tvGetPluginsPath) \
    /* Dialogs and log */ \
    CALLED(tvShowLogTab, TvShowLogTabFunction) \
    CALLED(tvLogText, TvLogTextFunction) \
    CALLED(tvMessageBox, TvMessageBoxFunction) \
    CALLED(tvYesNoMessageBox, TvYesNoMessageBoxFunction) \
    CALLED(tvGetIntegerInput, TvGetIntegerInputFunction) \
    LOOKED_UP(tvGetFloatInput) \
    CALLED(tvGetTextInput, TvGetTextInputFunction) \
    LOOKED_UP(tvGetOpenFileName) \
    CALLED(tvGetSaveFileName, TvGetSaveFileNameFunction) \
    CALLED(tvUpdateActiveWindow, TvUpdateActiveWindowFunction) \
    LOOKED_UP(tvShowBusyCursor) \
    LOOKED_UP(tvStopBusyCursor) \
    /* Volume document */ \
    CALLED(tvGetCurrentVMR, TvGetCurrentVMRFunction) \
    LOOKED_UP(tvGetCrossPositionOfCurrentVMR) \
    /* Volume maps */ \
    LOOKED_UP(tvGetVMPsOfCurrentVMR) \
    LOOKED_UP(tvGetVMPOfCurrentVMR) \
    LOOKED_UP(tvSetVMPParametersOfCurrentVMR) \
    LOOKED_UP(tvLoadVMPsToCurrentVMR) \
    LOOKED_UP(tvSaveVMPsOfCurrentVMR) \
    LOOKED_UP(tvCreateVMPForCurrentVMR) \
    LOOKED_UP(tvDeleteVMPsOfCurrentVMR) \
    /* Time courses */ \
    LOOKED_UP(tvLinkVTCToCurrentVMR) \
    LOOKED_UP(tvGetVTCOfCurrentVMR) \
    LOOKED_UP(tvSetVTCParametersOfCurrentVMR) \
    LOOKED_UP(tvCreateVTCForCurrentVMR) \
    LOOKED_UP(tvSaveVTCOfCurrentVMR) \
    /* Masks */ \
    LOOKED_UP(tvLoadMaskToCurrentVMR) \
    LOOKED_UP(tvGetMaskOfCurrentVMR) \
    /* Scene and surface */ \
    CALLED(tvGetScene, TvGetSceneFunction) \
    CALLED(tvGetCurrentSRF, TvGetCurrentSRFFunction) \
    CALLED(tvSaveCurrentSRF, TvSaveCurrentSRFFunction) \
    LOOKED_UP(tvSetCurrentSRF) \
    /* Surface time courses and maps */ \
    LOOKED_UP(tvLinkMTCToCurrentSRF) \
    LOOKED_UP(tvGetMTCOfCurrentSRF) \
    LOOKED_UP(tvSetMTCParametersOfCurrentSRF) \
    LOOKED_UP(tvCreateMTCForCurrentSRF) \
    LOOKED_UP(tvSaveMTCOfCurrentSRF) \
    LOOKED_UP(tvGetSMPsOfCurrentSRF) \
    LOOKED_UP(tvGetSMPOfCurrentSRF) \
    LOOKED_UP(tvSetSMPParametersOfCurrentSRF) \
    LOOKED_UP(tvLoadSMPsToCurrentSRF) \
    LOOKED_UP(tvSaveSMPsOfCurrentSRF) \
    LOOKED_UP(tvCreateSMPForCurrentSRF) \
    LOOKED_UP(tvDeleteSMPsOfCurrentSRF) \
    LOOKED_UP(tvOverlaySMPsOnSRF) \
    /* Component maps */ \
    LOOKED_UP(tvGetCMPsOfCurrentVMR) \
    LOOKED_UP(tvGetCMPOfCurrentVMR) \
    LOOKED_UP(tvSetCMPParametersOfCurrentVMR) \
    LOOKED_UP(tvLoadCMPsToCurrentVMR) \
    LOOKED_UP(tvSaveCMPsOfCurrentVMR) \
    LOOKED_UP(tvCreateCMPsForCurrentVMR) \
    LOOKED_UP(tvDeleteCMPsOfCurrentVMR) \
    /* Protocol and design matrix */ \
    LOOKED_UP(tvGetProtocol) \
    LOOKED_UP(tvGetProtocolCondition) \
    LOOKED_UP(tvClearDesignMatrix) \
    LOOKED_UP(tvAddPredictor) \
    LOOKED_UP(tvSetPredictorValuesFromCondition) \
    LOOKED_UP(tvSetPredictorValuesFromConditionName) \
    LOOKED_UP(tvApplyTwoGammaHRFToPredictor) \
    LOOKED_UP(tvApplyTwoGammaHRFToPredictorWithName) \
    LOOKED_UP(tvApplyBoyntonHRFToPredictor) \
    LOOKED_UP(tvApplyBoyntonHRFToPredictorWithName) \
    LOOKED_UP(tvGetPredictor) \
    LOOKED_UP(tvGetPredictorByName) \
    LOOKED_UP(tvLoadSingleStudyGLMDesignMatrix) \
    LOOKED_UP(tvSaveSingleStudyGLMDesignMatrix) \
    /* Regions */ \
    LOOKED_UP(tvGetVOIs) \
    LOOKED_UP(tvGetVOI) \
    /* Dialog parameters */ \
    LOOKED_UP(tvGetDlgStringParameter) \
    LOOKED_UP(tvGetDlgIntegerParameter) \
    LOOKED_UP(tvGetDlgFloatParameter) \
    /* Tools */ \
    LOOKED_UP(tvLaunchICADialog) \
    /* end of list */
// clang-format on

#endif
