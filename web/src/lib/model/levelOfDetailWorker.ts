// The worker that makes the simpler copies of fixture models (see levelOfDetail.ts): one job at a time,
// its answer's arrays handed back without a copy.
import { MeshoptSimplifier } from 'meshoptimizer';
import { runJob, type SimplifyAnswer, type SimplifyJob } from './levelOfDetailCore';

const scope = self as unknown as {
	onmessage: ((event: MessageEvent<SimplifyJob>) => void) | null;
	postMessage(message: SimplifyAnswer | { ready: boolean }, transfer?: Transferable[]): void;
};

const ready = MeshoptSimplifier.ready.then(
	() => MeshoptSimplifier.supported,
	() => false
);

scope.onmessage = (event) => {
	const job = event.data;
	void ready.then((supported) => {
		try {
			if (!supported) throw new Error('the simplifier cannot run here');
			const result = runJob(MeshoptSimplifier, job);
			scope.postMessage({ id: job.id, result }, result ? [result.positions.buffer, result.indices.buffer] : []);
		} catch (error) {
			scope.postMessage({ id: job.id, error: error instanceof Error ? error.message : String(error) });
		}
	});
};
void ready.then((supported) => scope.postMessage({ ready: supported }));
