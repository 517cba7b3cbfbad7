// The plan object classes.
export * from './MVRObject';
export * from './MVRLayer';
export * from './organising';
export * from './fixtureLike';
export * from './kinds';
export * from './MVRTruss';
