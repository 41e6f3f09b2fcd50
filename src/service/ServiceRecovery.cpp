#include "service/ServiceRecovery.h"

#include "service/ServiceControlManager.h"

BOOL SetServiceRecovery(SC_HANDLE hService)
{
    SC_ACTION actions[sizeof(kRestartDelaysMs) / sizeof(kRestartDelaysMs[0])];
    for (size_t i = 0; i < sizeof(actions) / sizeof(actions[0]); ++i) {
        actions[i].Type = SC_ACTION_RESTART;
        actions[i].Delay = kRestartDelaysMs[i];
    }

    // Empty texts clear a reboot message and a command left from before
    // (null would leave them as they are).
    wchar_t szNone[] = L"";
    SERVICE_FAILURE_ACTIONSW failureActions = {};
    failureActions.dwResetPeriod = kFailureResetPeriodSeconds;
    failureActions.lpRebootMsg = szNone;
    failureActions.lpCommand = szNone;
    failureActions.cActions = sizeof(actions) / sizeof(actions[0]);
    failureActions.lpsaActions = actions;
    return ServiceControlManager().ChangeServiceConfig2(hService, SERVICE_CONFIG_FAILURE_ACTIONS,
                                                        &failureActions);
}
