// The page's way to the native side: typed wrappers for the application's
// commands and the shell's plugins. `invoke` itself stays inside this folder.
export { Channel, convertFileSrc, setBridgeForTests, isBridgeAvailable } from './core';
export type { QuarvineInternals, InvokeOptions } from './core';
export * from './commands';
export * as dialog from './dialog';
export * as fs from './fs';
export * as path from './path';
export * as opener from './opener';
