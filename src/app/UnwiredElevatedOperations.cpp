#include "app/UnwiredElevatedOperations.h"

namespace {

ElevatedResult NotAvailable()
{
    return ElevatedResult::Failed(ERROR_CALL_NOT_IMPLEMENTED, L"This operation is not available in this version.");
}

}  // namespace

ElevatedResult CUnwiredElevatedOperations::CreateService(const ServiceSetup&, const CString&) { return NotAvailable(); }
ElevatedResult CUnwiredElevatedOperations::DeleteService() { return NotAvailable(); }
ElevatedResult CUnwiredElevatedOperations::ReconfigureService(const ServiceSetup&) { return NotAvailable(); }
ElevatedResult CUnwiredElevatedOperations::SetServiceStartType(DWORD) { return NotAvailable(); }
ElevatedResult CUnwiredElevatedOperations::WriteMachineRunValue(const CString&) { return NotAvailable(); }
ElevatedResult CUnwiredElevatedOperations::DeleteMachineRunValue() { return NotAvailable(); }
ElevatedResult CUnwiredElevatedOperations::AddFirewallRule(const CString&, LONG) { return NotAvailable(); }
ElevatedResult CUnwiredElevatedOperations::RemoveFirewallRule() { return NotAvailable(); }
