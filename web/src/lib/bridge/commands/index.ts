// One typed wrapper per native command, by area. Each wrapper is named after
// its command in camelCase (`read_show_index` → `localData.readShowIndex`).
export * as localData from './localData';
export * as gdtf from './gdtf';
export * as mvr from './mvr';
export * as share from './share';
export * as keyring from './keyring';
export * as announcements from './announcements';
export * as shell from './shell';
export type * from './localData';
export type * from './gdtf';
export type * from './mvr';
export type * from './share';
export { wrappedCommandNames } from './registry';
