export { invoke, Channel, convertFileSrc, setBridgeForTests, isBridgeAvailable } from './core';
export type { QuarvineInternals, InvokeOptions } from './core';
export * as dialog from './dialog';
export * as fs from './fs';
export * as path from './path';
export * as opener from './opener';
